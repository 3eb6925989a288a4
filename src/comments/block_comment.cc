// Block comments, copied line by line and re-aligned to the current level.
#include "engine/formatter.h"

namespace ondrel {

constexpr Stops kCommentText("*\n");

// Reads the comment after its "/*" (already in the buffer) up to and
// including the first "*/", handing each line to putcoms().
int Formatter::comment() {
  int saved = s_flg;
  bool star = false;
  for (;;) {
    // Plain text of a comment line only collects.
    if (!star && take_run(kCommentText)) {
      c = last_char;
      s_flg = 1;
    }
    c = getchr();
    if (c == kEnd) break;  // never closed: what was read is still written
    append(c);
    if (star && c == '/') break;
    star = c == '*';
    if (star) continue;
    s_flg = 1;
    if (c == '\n') putcoms();
  }
  s_flg = 1;
  putcoms();
  s_flg = saved;
  return 0;
}

// Writes one comment line: the opener as it is, a star line behind one
// blank, any other line behind " * ".
int Formatter::putcoms() {
  if (j == 0) return 0;
  if (s_flg) {
    p_tabs();
    s_flg = 0;
  }
  int p = 0;
  while (p < j && (string[p] == ' ' || string[p] == '\t')) ++p;
  const char* line = string.data();
  if (p + 1 < j && line[p] == '/' && line[p + 1] == '*') {
    put_piece(p);
  } else if (p < j && line[p] == '*') {
    put(' ');
    put_piece(p);
  } else {
    put(" * ", 3);
    put_piece(0);
  }
  truncate(0);
  return 0;
}

}  // namespace ondrel
