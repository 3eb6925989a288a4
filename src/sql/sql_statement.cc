// Embedded SQL: an EXEC SQL statement is written line by line, each
// continuation line at a level inferred from its own indentation compared
// with the other lines of the statement; declare sections are indented.
#include <algorithm>

#include "engine/formatter.h"

namespace ondrel {

constexpr Stops kSqlText(";\n");

// Takes the statement after "EXEC SQL" and its blank, up to its ";" (or the
// end of the input), and closes it as the ";" handler closes a statement.
void Formatter::sql_statement() {
  if (sql_declare == 0) ++tabs;
  base = tabs;
  int saved = s_flg;
  top = bot = 4;
  int blanks = 0;
  for (;;) {
    if (j == 0) {
      // The indentation of a line is only measured.
      std::size_t n = run_ahead(kNonBlank);
      if (n > 0) {
        const unsigned char* run = run_data();
        int spaces = 0;
        for (std::size_t k = 0; k < n; ++k) spaces += run[k] == ' ';
        blanks += spaces + indent * (static_cast<int>(n) - spaces);
        take_blanks(n);
        c = last_char;
      }
    }
    // Text only collects up to the ";" or the line end. At the start of a
    // line the blanks are taken by now (whatever stopped their run is no
    // fresh blank), so the rest of the line goes in the same pass.
    if (take_run(kSqlText)) c = last_char;
    int ch = getchr();
    if (ch == kEnd) break;
    bool first = j == 0;
    append(ch);
    c = ch;
    if (ch == ';') break;
    if (first && (ch == ' ' || ch == '\t')) {
      // The line's own indentation is measured, then dropped.
      blanks += ch == ' ' ? 1 : indent;
      truncate(0);
    } else if (ch == '\n') {
      tabs = sql_level(blanks);
      blanks = 0;
      cpp_putcoms();
      s_flg = 1;
    }
  }
  // The table is left empty for the next statement.
  std::fill(cols.begin(), cols.begin() + std::min<std::size_t>(top + 1, cols.size()), 0);
  std::string_view last(string.data(), j);
  if (sql_declare == 0) {
    if (lookdown(w_sql_begin)) sql_declare = 1;
    ++tabs;
  } else if (lookin(last, w_sql_end[0]) > 0) {
    sql_declare = -1;
    if (tabs > 0) --tabs;
  }
  cpp_putcoms();
  tabs = base;
  if (sql_declare == 1) tabs = base + 1;
  if (sql_declare == -1) sql_declare = 0;
  end_pending();
  // What follows the ";" on its line stands behind the statement's text: it
  // gets no indentation, so that a second run adds none. The flush still
  // clears a_flg where the saved start-of-line flag would have made it.
  s_flg = 0;
  getnl();
  if (saved) a_flg = 0;
  indent_puts();
  put('\n');
  s_flg = 1;
  end_if();
  --tabs;
}

// The level of a completed line of `blanks` columns of indentation.
int Formatter::sql_level(int blanks) {
  if (blanks > get(cols, top) + 1) {
    ++top;
    at(cols, top) = blanks;  // a new, deeper column
  } else if (blanks < get(cols, bot + 1)) {
    --bot;
    at(cols, bot) = blanks;
  }
  int pick = top;
  while (pick >= 0 && blanks - get(cols, pick) <= 1) --pick;
  if (pick < bot) pick = bot;
  if (get(cols, pick + 1) == blanks + 1) ++pick;
  return base + pick - bot;
}

// A colon right after a statement, outside "::": the text so far is written
// at the level of the code, and the character after the colon with it.
void Formatter::sql_colon() {
  s_flg = 1;
  indent_puts();
  s_flg = 1;
  if (peek != kEnd) put(static_cast<char>(peek));
  peek = kNone;
}

}  // namespace ondrel
