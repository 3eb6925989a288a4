// Keyword tests at the start of the piece in the line buffer.
#include "engine/formatter.h"

namespace ondrel {

static bool lower(char ch) { return ch >= 'a' && ch <= 'z'; }
static char upper(char ch) { return lower(ch) ? static_cast<char>(ch - 'a' + 'A') : ch; }

// A keyword matches when it starts the piece, after blanks, and is not the
// beginning of a longer lower-case word.
int Formatter::lookup(KeywordList list) {
  if (j <= 0) return 0;
  int i = first_nonblank();
  for (std::string_view kw : list) {
    int e = i + static_cast<int>(kw.size());
    if (e > j || string[i] != kw[0] || std::string_view(string.data() + i, kw.size()) != kw)
      continue;
    if (e == j || !lower(string[e])) return 1;
  }
  return 0;
}

// As lookup(), with the piece upper-cased for the comparison.
int Formatter::lookdown(KeywordList list) {
  if (j < 1) return 0;
  int i = first_nonblank();
  for (std::string_view kw : list) {
    int e = i + static_cast<int>(kw.size());
    if (e > j) continue;
    bool same = true;
    for (std::size_t k = 0; k < kw.size() && same; ++k) same = upper(string[i + k]) == kw[k];
    if (same && (e == j || !lower(string[e]))) return 1;
  }
  return 0;
}

int Formatter::lookin(std::string_view text, std::string_view pattern) {
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && upper(text[i + k]) == pattern[k]) ++k;
    if (k == pattern.size()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace ondrel
