// Line comments, written unchanged with what stands before them.
#include "engine/formatter.h"

namespace ondrel {

constexpr Stops kRestOfLine("\n");

// Takes the rest of the input line after "//" and its line end; the caller
// writes the line break. A backslash at the end of the line (blanks after it
// allowed) goes on with the comment, as a compiler splices the lines: the
// next line is copied as it stands, since a line break made in it would
// bring code out of the comment.
void Formatter::cpp_comment() {
  for (;;) {
    if (take_run(kRestOfLine)) {
      c = last_char;
      if (j > kEarly) cpp_putcoms();  // the same bytes, written sooner
    }
    c = getchr();
    if (c == kEnd) break;
    if (c == '\n') {
      // p_char is the last character before the line end but blanks.
      if (p_char != '\\') break;
      // At the end of input this line end is the caller's to write.
      if ((peek = getchr()) == kEnd) {
        peek = kNone;
        break;
      }
      blanks_end_line();
    }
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
