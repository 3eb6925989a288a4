// Block comments, copied line by line and re-aligned to the current level.
#include "engine/formatter.h"

namespace ondrel {

// A "*" is looked at only when a "/" follows it, and most comment lines hold
// a "*" but no "/": a run stops at the slash and the line end only.
constexpr Stops kCommentText("/\n");

// Reads the comment after its "/*" (already in the buffer) up to and
// including the first "*/", handing each line to putcoms(). Every line that
// begins an output line is indented; a first line `behind` text already on
// its output line is not, so that the gap in front of it stays as it was.
int Formatter::comment(bool behind) {
  int saved = s_flg;
  int lead = behind ? 0 : 1;  // s_flg for the line being read
  floor_tabs();               // as the indentation of its first line leaves it
  bool star = false;
  for (;;) {
    // Plain text of a comment line only collects; its last byte may be the
    // "*" of the closing "*/".
    if (take_run(kCommentText)) star = (c = last_char) == '*';
    c = getchr();
    if (c == kEnd) break;  // never closed: what was read is still written
    append(c);
    if (star && c == '/') break;
    star = c == '*';
    if (c == '\n') {
      s_flg = lead;
      putcoms();
      lead = 1;
    }
  }
  s_flg = lead;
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
