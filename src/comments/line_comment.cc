// Line comments, written unchanged with what stands before them.
#include "engine/formatter.h"

namespace ondrel {

constexpr Stops kRestOfLine("\n");

// Takes the rest of the input line after "//" and its line end; the caller
// writes the line break.
void Formatter::cpp_comment() {
  for (;;) {
    if (take_run(kRestOfLine)) {
      c = last_char;
      if (j > kEarly) cpp_putcoms();  // the same bytes, written sooner
    }
    c = getchr();
    if (c == '\n' || c == kEnd) break;
    append(c);
  }
  cpp_putcoms();
  s_flg = 1;
}

void Formatter::cpp_putcoms() {
  if (j == 0) return;
  if (s_flg) {
    p_tabs();
    s_flg = 0;
  }
  put_piece(0);
  truncate(0);
}

}  // namespace ondrel
