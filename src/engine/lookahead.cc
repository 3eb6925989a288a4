// What follows a token on its input line: blanks, a comment, the line end.
#include "engine/formatter.h"

namespace ondrel {

// Returns 1 when the input line ends here (its line end consumed, or taken
// by a line comment), else 0 with the next character left in `peek`.
int Formatter::getnl_rest() {
  int saved = tabs;
  std::size_t n = run_ahead(kNonBlank);
  if (n > 0) {
    append(run_data(), n);
    take_blanks(n);
  }
  // Most tokens are followed by the line end or by a plain character of
  // their line. The line end is taken here; a plain character is left in the
  // block rather than in `peek`, so that the main loop can take it with the
  // run it begins (none of the callers looks at the reader before that).
  int next = ahead();
  if (next == '\n') {
    take(1);
    return 1;
  }
  if (next != kNone && next != '/' && next != ' ' && next != '\t') return 0;
  while ((peek = getchr()) == ' ' || peek == '\t') {
    append(peek);
    peek = kNone;
  }
  if (peek == '/') {
    peek = kNone;
    peek = getchr();
    if (peek == '*') {
      // Code left in front of the comment (after a literal) is written first
      // with its blanks, as when the comment is met in the middle of a line.
      bool behind = false;
      for (int i = 0; i < j; ++i) {
        if (string[i] != ' ' && string[i] != '\t') {
          indent_puts();
          behind = true;
          break;
        }
      }
      append('/');
      append('*');
      peek = kNone;
      comment(behind);
    } else if (peek == '/') {
      append('/');
      append('/');
      peek = kNone;
      cpp_comment();
      return 1;
    } else {
      append('/');
    }
  }
  peek = getchr();
  tabs = saved;
  if (peek == '\n') {
    peek = kNone;
    return 1;
  }
  return 0;
}

}  // namespace ondrel
