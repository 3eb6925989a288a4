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

// Decides from the first words of a statement whether it is a PL/SQL block,
// "[AT name] EXECUTE BEGIN" or "... EXECUTE DECLARE": such a statement goes
// on over the ";" of its block to the ";" after END-EXEC.
class BlockHead {
 public:
  // True while the words so far may still begin a block.
  bool open() const { return state_ >= 0; }
  bool block() const { return state_ == kBlock; }

  // A character of the text outside quotes and comments.
  void feed(int ch) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == ';') return end_word();
    if (n_ < sizeof word_) word_[n_] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    ++n_;
  }
  // A quote or a comment among the first words: no block.
  void stop() {
    end_word();
    if (open()) state_ = kNone;
  }

 private:
  static constexpr int kNone = -1, kBlock = -2;
  void end_word() {
    if (n_ == 0) return;
    std::string_view w(word_, n_ <= sizeof word_ ? n_ : 0);
    n_ = 0;
    switch (state_) {
      case 0:  // the first word
        state_ = w == "AT" ? 1 : w == "EXECUTE" ? 3 : kNone;
        break;
      case 1:  // the database name
        state_ = 2;
        break;
      case 2:
        state_ = w == "EXECUTE" ? 3 : kNone;
        break;
      case 3:
        state_ = w == "BEGIN" || w == "DECLARE" ? kBlock : kNone;
        break;
      default:
        break;
    }
  }
  int state_ = 0;
  char word_[8] = {};
  std::size_t n_ = 0;
};

// Whether the text before `end` ends in the word END-EXEC, blanks after it
// allowed.
bool ends_in_end_exec(const char* text, int end) {
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  static constexpr char kWord[] = "END-EXEC";
  if (end < 8) return false;
  for (int k = 0; k < 8; ++k) {
    char ch = text[end - 8 + k];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch != kWord[k]) return false;
  }
  return end == 8 || !word_char(static_cast<unsigned char>(text[end - 9]));
}

}  // namespace

// "EXEC SQL" with the line end right after it begins a statement as well:
// the line end is its first character, so its text begins on the next line.
bool Formatter::sql_at_line_end() {
  // The cheap test first: this runs at every line end.
  if (j - first_nonblank() != 8 || !lookdown(w_execsql)) return false;
  peek = '\n';
  sql_statement();
  return true;
}

// Takes the statement after "EXEC SQL" and its blank, up to its ";" (or the
// end of the input), and closes it as the ";" handler closes a statement.
// The code in front of "EXEC SQL" and the words themselves are written
// first, outside a declare section.
void Formatter::sql_statement() {
  if (sql_declare == 0) indent_puts();
  const int exec_level = tabs;  // where the line with "EXEC SQL" stands
  if (sql_declare == 0) ++tabs;
  base = tabs;
  int saved = s_flg;
  top = bot = 4;
  int blanks = 0;
  // A tab counts for the columns the program writes it for.
  const int tab_width = use_tabs ? 8 : indent;
  int deepest = 0;         // the deepest step from the base given so far
  bool first_line = true;  // the line behind EXEC SQL, which is not measured
  bool cut = false;        // the input ended inside the statement
  Inside in = Inside::text;
  int prev = 0;           // the character before, for "/*", "*/" and "--"
  bool texted = false;    // a line with text has been written
  bool quoted = false;    // the line being collected began inside a quote
  bool end_exec = false;  // a block's line ended in END-EXEC
  BlockHead head;
  for (;;) {
    if (j == 0 && !quoted) {
      // The indentation of a line is only measured.
      std::size_t n = run_ahead(kNonBlank);
      if (n > 0) {
        const unsigned char* run = run_data();
        int spaces = 0;
        for (std::size_t k = 0; k < n; ++k) spaces += run[k] == ' ';
        blanks += spaces + tab_width * (static_cast<int>(n) - spaces);
        take_blanks(n);
        c = last_char;
      }
    }
    // Plain text only collects, up to what may end the statement, the line
    // or a quote or comment. A character that may begin or end a two-byte
    // mark, or a word that may begin a block, is taken on its own.
    if (!head.open() && !end_exec) {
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
    if (ch == kEnd) {
      cut = true;
      break;
    }
    bool first = j == 0, done = false;
    append(ch);
    c = ch;
    if (first && !quoted && (ch == ' ' || ch == '\t')) {
      // The line's own indentation is measured, then dropped.
      blanks += ch == ' ' ? 1 : tab_width;
      truncate(0);
      continue;
    }
    if (ch == '\n') {
      if (in == Inside::text) {
        if (head.open()) head.feed(ch);
        if (head.block()) end_exec = ends_in_end_exec(string.data(), j - 1);
      }
      if (in == Inside::line_comment) in = Inside::text;
      if (quoted) {
        s_flg = 0;  // inside a quote the line's blanks are part of its text
      } else if (first_line) {
        // Its blanks after EXEC SQL are dropped: a next run could not see
        // them.
        tabs = base;
      } else if (j == 1) {
        // A blank line has no level and no indentation: its blanks would be
        // a column for the next run.
        s_flg = 0;
      } else {
        tabs = sql_level(blanks, deepest);
      }
      texted = texted || quoted || j > 1;
      blanks = 0;
      first_line = false;
      cpp_putcoms();
      s_flg = 1;
      quoted = in == Inside::string || in == Inside::name;
      prev = ch;
      continue;
    }
    switch (in) {
      case Inside::text:
        if (ch == ';') {
          if (head.open()) head.feed(ch);
          // A block's own statements end at their ";", the block at the
          // one after END-EXEC.
          done = !head.block() || end_exec || ends_in_end_exec(string.data(), j - 1);
        } else if (ch == '\'') {
          in = Inside::string;
          head.stop();
        } else if (ch == '"') {
          in = Inside::name;
          head.stop();
        } else if (ch == '*' && prev == '/') {
          in = Inside::comment;
          head.stop();
          ch = 0;  // "/*/" does not close
        } else if (ch == '-' && prev == '-') {
          in = Inside::line_comment;
          head.stop();
        } else if (head.open()) {
          head.feed(ch);
        }
        if (ch != ' ' && ch != '\t') end_exec = false;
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
  if (cut) return sql_cut(quoted, first_line, blanks, deepest);
  // The table is left empty for the next statement.
  std::fill(cols.begin(), cols.begin() + std::min<std::size_t>(top + 1, cols.size()), 0);
  std::string_view last(string.data(), j);
  if (head.block()) {
    tabs = exec_level;  // END-EXEC stands under EXEC SQL
  } else if (sql_declare == 0) {
    if (lookdown(w_sql_begin)) sql_declare = 1;
    // One deeper than the line before it; a statement whose text begins on
    // the line after EXEC SQL has no line before it (blank lines have no
    // level) and stands at its level.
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
// The end of the input inside a statement: a last line with text is laid
// out as any complete line, and ends; otherwise nothing more is written. So
// the output, read again, ends the same way.
void Formatter::sql_cut(bool quoted, bool first_line, int blanks, int deepest) {
  bool text = false;
  for (int k = 0; k < j && !text; ++k) text = string[k] != ' ' && string[k] != '\t';
  if (quoted) {
    s_flg = 0;  // the blanks of a string are its own
  } else if (text) {
    tabs = first_line ? base : sql_level(blanks, deepest);
  }
  if (text) append('\n');
  cpp_putcoms();
  if (text) s_flg = 1;
  std::fill(cols.begin(), cols.begin() + std::min<std::size_t>(top + 1, cols.size()), 0);
  tabs = sql_declare == 1 ? base : base - 1;
}

// The level of a completed line after the first, of `blanks` columns of
// indentation. `deepest` is the deepest step from the base so far.
int Formatter::sql_level(int blanks, int& deepest) {
  // At width 1 a column apart is a level apart: no tolerance of one.
  const int slack = indent > 1 ? 1 : 0;
  if (blanks > get(cols, top) + slack) {
    ++top;
    at(cols, top) = blanks;  // a new, deeper column
  } else if (blanks < get(cols, bot + 1)) {
    --bot;
    at(cols, bot) = blanks;
  }
  int pick = top;
  while (pick >= 0 && blanks - get(cols, pick) <= slack) --pick;
  if (pick < bot) pick = bot;
  if (slack > 0 && get(cols, pick + 1) == blanks + 1) ++pick;
  // At most one step deeper than any line before: a jump of two would be
  // ranked as one by the next run, which sees the columns written here.
  int step = std::min(pick - bot, deepest + 1);
  deepest = std::max(deepest, step);
  // Never in column 0, where the next run would take it for EXEC SQL's.
  return std::max(base, 1) + step;
}

}  // namespace ondrel
