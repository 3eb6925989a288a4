// Embedded SQL: an EXEC SQL statement is written line by line, each
// continuation line at a level inferred from its own indentation compared
// with the other lines of the statement; declare sections are indented.
#include <algorithm>

#include "engine/formatter.h"

namespace ondrel {

// What a run of statement text stops at, by what the text is inside of: a
// ";" ends the statement only outside quotes and comments.
constexpr Stops kSqlText(";\n'\"/-");
constexpr Stops kSqlString("'\n");
constexpr Stops kSqlName("\"\n");
constexpr Stops kSqlComment("*\n");
constexpr Stops kSqlLineComment("\n");

namespace {

enum class Inside { text, string, name, comment, line_comment };

}  // namespace

// "EXEC SQL" with the line end right after it begins a statement as well:
// the line end is its first character, so its text begins on the next line.
bool Formatter::sql_at_line_end() {
  if (j < 8 || !lookdown(w_execsql) || j - first_nonblank() != 8) return false;
  sql_flg = 1;
  if (sql_declare == 0) indent_puts();
  peek = '\n';
  sql_statement();
  return true;
}

// Takes the statement after "EXEC SQL" and its blank, up to its ";" (or the
// end of the input), and closes it as the ";" handler closes a statement.
void Formatter::sql_statement() {
  if (sql_declare == 0) ++tabs;
  base = tabs;
  int saved = s_flg;
  top = bot = 4;
  int blanks = 0;
  Inside in = Inside::text;
  int prev = 0;         // the character before, for "/*", "*/" and "--"
  bool texted = false;  // a line with text has been written
  bool quoted = false;  // the line being collected began inside a quote
  for (;;) {
    if (j == 0 && !quoted) {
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
    // Plain text only collects, up to what may end the statement, the line
    // or a quote or comment. A character that may begin or end a two-byte
    // mark is taken on its own.
    {
      std::size_t n = 0;
      switch (in) {
        case Inside::text:
          if (prev != '/' && prev != '-') n = take_run(kSqlText);
          break;
        case Inside::string:
          n = take_run(kSqlString);
          break;
        case Inside::name:
          n = take_run(kSqlName);
          break;
        case Inside::comment:
          if (prev != '*') n = take_run(kSqlComment);
          break;
        case Inside::line_comment:
          n = take_run(kSqlLineComment);
          break;
      }
      if (n > 0) c = prev = last_char;
    }
    int ch = getchr();
    if (ch == kEnd) break;
    bool first = j == 0, done = false;
    append(ch);
    c = ch;
    if (first && !quoted && (ch == ' ' || ch == '\t')) {
      // The line's own indentation is measured, then dropped.
      blanks += ch == ' ' ? 1 : indent;
      truncate(0);
      continue;
    }
    if (ch == '\n') {
      if (in == Inside::line_comment) in = Inside::text;
      if (quoted) {
        s_flg = 0;  // inside a quote the line's blanks are part of its text
      } else {
        tabs = sql_level(blanks);
      }
      texted = texted || quoted || j > 1;
      blanks = 0;
      cpp_putcoms();
      s_flg = 1;
      quoted = in == Inside::string || in == Inside::name;
      prev = ch;
      continue;
    }
    switch (in) {
      case Inside::text:
        if (ch == ';') {
          done = true;
        } else if (ch == '\'') {
          in = Inside::string;
        } else if (ch == '"') {
          in = Inside::name;
        } else if (ch == '*' && prev == '/') {
          in = Inside::comment;
          ch = 0;  // "/*/" does not close
        } else if (ch == '-' && prev == '-') {
          in = Inside::line_comment;
        }
        break;
      case Inside::string:
        if (ch == '\'') in = Inside::text;
        break;
      case Inside::name:
        if (ch == '"') in = Inside::text;
        break;
      case Inside::comment:
        if (ch == '/' && prev == '*') {
          in = Inside::text;
          ch = 0;
        }
        break;
      case Inside::line_comment:
        break;
    }
    prev = ch;
    if (done) break;
  }
  // The table is left empty for the next statement.
  std::fill(cols.begin(), cols.begin() + std::min<std::size_t>(top + 1, cols.size()), 0);
  std::string_view last(string.data(), j);
  if (sql_declare == 0) {
    if (lookdown(w_sql_begin)) sql_declare = 1;
    // One deeper than the line before it; a statement whose text begins on
    // the line after EXEC SQL has no line before it.
    if (texted) ++tabs;
  } else if (lookin(last, w_sql_end[0]) > 0) {
    sql_declare = -1;
    if (tabs > 0) --tabs;
  }
  if (quoted) s_flg = 0;
  cpp_putcoms();
  tabs = base;
  if (sql_declare == 1) tabs = base + 1;
  if (sql_declare == -1) sql_declare = 0;
  // What follows on the line is written as it stands: the statement is in
  // the middle of its output line. The flush that would have written the
  // indentation still ends a continuation.
  if (saved) a_flg = 0;
  s_flg = 0;
  end_pending();
  getnl();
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
