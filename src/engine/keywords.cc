// Finding a keyword inside an SQL line.
#include "engine/formatter.h"

namespace ondrel {

int Formatter::lookin(std::string_view text, std::string_view pattern) {
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && upper(text[i + k]) == pattern[k]) ++k;
    if (k == pattern.size()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace ondrel
