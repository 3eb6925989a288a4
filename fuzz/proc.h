// Pro*C text of many shapes, generated from a stream of choices, and the
// checks that its embedded SQL statements and the C around them must pass
// after formatting. The property test draws the choices from a seeded
// generator, the fuzz target from its input bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::fuzz {

class ProcGenerator {
 public:
  // `next` gives the choices; any values will do, 0 included. A program
  // holds 5 to 4 + `most` items.
  explicit ProcGenerator(std::function<unsigned()> next, int most = 30)
      : next_(std::move(next)), most_(most < 1 ? 1 : most) {}

  // A program of C lines, SQL statements, PL/SQL blocks and declare
  // sections, some of them nested in blocks. Sometimes it ends inside a
  // last statement; `cut` says so.
  std::string program(bool* cut = nullptr) {
    text_.clear();
    crlf_ = pick(4) == 0;
    depth_ = 0;
    int items = 5 + pick(most_);
    for (int i = 0; i < items; ++i) item();
    bool ends_inside = false;
    switch (pick(5)) {
      case 0:
      case 1: {
        // A statement or block cut somewhere after its opening words.
        std::size_t keep = text_.size();
        if (pick(2) == 0) {
          statement(false);
        } else {
          block(false);
        }
        std::size_t len = text_.size() - keep;
        text_.resize(keep + 1 + pick(static_cast<int>(len)));
        ends_inside = true;
        break;
      }
      case 2:
        // A label right after a statement, and then the end.
        statement(true);
        text_ += "err:";
        ends_inside = true;
        break;
      default:
        break;
    }
    if (pick(8) == 0) text_ += '\x1a';
    if (cut) *cut = ends_inside;
    return text_;
  }

 private:
  int pick(int n) { return static_cast<int>(next_() % static_cast<unsigned>(n)); }
  template <std::size_t N>
  const char* one_of(const char* const (&list)[N]) {
    return list[pick(static_cast<int>(N))];
  }

  void item() {
    switch (pick(11)) {
      case 0:
        declare_section();
        break;
      case 1:
      case 2:
      case 3:
        statement(true);
        break;
      case 4:
        block(true);
        break;
      case 5:
        nested();
        break;
      default:
        c_line();
    }
  }

  // A few items inside braces, indented by their depth as people write
  // them, up to a depth of 12.
  void nested() {
    if (depth_ >= 12) return c_line();
    lead();
    text_ += pick(2) == 0 ? "if (x) {" : "{";
    eol();
    ++depth_;
    int n = 1 + pick(4);
    for (int i = 0; i < n; ++i) item();
    --depth_;
    lead();
    text_ += '}';
    eol();
  }

  // The indentation of a line: often that of its depth, sometimes any.
  void lead() {
    if (pick(3) != 0) {
      int unit = 2 + pick(3) * 2;
      int n = depth_ * unit;
      if (pick(4) == 0) {
        for (; n >= 8; n -= 8) text_ += '\t';
      }
      text_.append(static_cast<std::size_t>(n), ' ');
      return;
    }
    int n = pick(4) == 0 ? 0 : pick(20);
    for (int i = 0; i < n; ++i) text_ += pick(4) == 0 ? '\t' : ' ';
  }

  // The indentation of a further line of a statement: mostly under a word
  // of the lines above it since the statement began, or one column off,
  // as people align them; sometimes any.
  void sql_lead() {
    std::vector<int> cols;
    int col = 0;
    bool word = false;
    for (std::size_t k = line_at_; k < text_.size(); ++k) {
      char ch = text_[k];
      if (ch == '\n' || ch == '\r') {
        col = 0;
        word = false;
      } else if (ch == ' ' || ch == '\t') {
        col = ch == '\t' ? (col / 8 + 1) * 8 : col + 1;
        word = false;
      } else {
        if (!word) cols.push_back(col);
        word = true;
        ++col;
      }
    }
    if (cols.empty() || pick(5) == 0) return lead();
    int n = cols[static_cast<std::size_t>(pick(static_cast<int>(cols.size())))];
    int off = pick(6);
    if (off == 0) ++n;
    if (off == 1 && n > 0) --n;
    if (pick(5) == 0) {
      for (; n >= 8; n -= 8) text_ += '\t';
    }
    text_.append(static_cast<std::size_t>(n), ' ');
  }
  void eol() { text_ += crlf_ ? "\r\n" : "\n"; }

  void c_line() {
    static const char* const lines[] = {
        "x = 1;",
        "foo(a, b);",
        "if (x)",
        "if (a && b) {",
        "else",
        "else {",
        "{",
        "}",
        "} else {",
        "for (i = 0; i < n; i++)",
        "while (k--)",
        "return 0;",
        "printf(\"%d: %s\\n\", n, s);",
        "/* note: it's fine; EXEC SQL COMMIT; */",
        "/* a\n * b\n   c */",
        "// tail; { EXEC SQL x",
        "#include <stdio.h>",
        "case 1:",
        "default:",
        "done:",
        "end:;",
        "a = b ? c : d;",
        "std::cout << x;",
        "int a[] = { 1, 2 };",
        "s = \"a;b{c}: EXEC SQL x\";",
        "c = '\\'';",
        "x = a +",
        "",
        "int main(void)",
        "EXEC  SQL SELECT :h FROM t;",
    };
    lead();
    text_ += one_of(lines);
    eol();
  }

  // Where a statement begins: at the start of a line, or behind a head.
  void opener(bool comment = false) {
    static const char* const before[] = {"", "", "", "", "if (x) ", "else "};
    static const char* const openers[] = {"EXEC SQL ",   "exec sql ",     "EXEC SQL\t",
                                          "Exec Sql  ",  "EXEC SQL\n",    "EXEC SQL \n",
                                          "EXEC SQL   ", "EXEC SQL \t  ", "EXEC SQL  \t\n"};
    line_at_ = text_.size();
    lead();
    if (comment) text_ += "/* c */ ";
    text_ += one_of(before);
    const char* o = one_of(openers);
    text_ += o;
    if (o[std::string_view(o).size() - 1] == '\n') {
      if (crlf_) text_.insert(text_.size() - 1, "\r");
      if (pick(4) == 0) blank_line();
      sql_lead();
    }
  }

  void sql_words(int n) {
    static const char* const words[] = {
        "SELECT",   "INTO",  "FROM",        "WHERE",     "AND",        "ORDER",
        "BY",       "ename", ":h",          ":h:ind",    "'a b'",      "'x:y'",
        "(a, b)",   "=",     ">",           "*",         "NVL(:h, 0)", "SET",
        "VALUES",   "::",    "{x}",         "a/b",       "a-b",        "#1",
        "\"Q\"",    "';'",   "'x;y'",       "a||';'||b", "\"a;b\"",    "/* c; it's */",
        "'it''s;'", ":=",    "'END-EXEC;'", "END"};
    for (int i = 0; i < n; ++i) {
      if (i > 0) text_ += pick(6) == 0 ? "\t" : " ";
      text_ += one_of(words);
    }
  }

  // Ends a line of a statement, sometimes with a "--" comment, or inside a
  // string that goes on over the line end.
  void line_break() {
    switch (pick(8)) {
      case 0:
        text_ += " -- it's; a note";
        eol();
        sql_lead();
        break;
      case 1:
        text_ += " 'two;";
        eol();
        if (pick(4) == 0) eol();  // a blank line inside the string
        lead();
        text_ += "lines'";
        break;
      default:
        eol();
        if (pick(5) == 0) blank_line();
        sql_lead();
    }
  }

  // An empty line, or one of blanks and tabs, inside a statement.
  void blank_line() {
    static const char* const blanks[] = {"", "", "    ", "\t", " \t  ", "            "};
    text_ += one_of(blanks);
    eol();
  }

  void tail() {
    static const char* const tails[] = {"",         "",        "",  "   ", " /* done */",
                                        " // done", " x = 1;", "\t"};
    text_ += one_of(tails);
    eol();
    // A label right after the statement, at the start of the line or not.
    static const char* const labels[] = {"err:", " err:", "err: x = 1;", "\terr:;"};
    if (pick(8) == 0) {
      text_ += one_of(labels);
      eol();
    }
  }

  void statement(bool closed) {
    opener(closed && pick(8) == 0);  // no cut inside a comment
    switch (pick(6)) {
      case 0:
        text_ += pick(2) == 0 ? "EXECUTE s1 USING :a" : "EXECUTE IMMEDIATE 'BEGIN f; END;'";
        break;
      default: {
        int lines = 1 + pick(5);
        for (int l = 0; l < lines; ++l) {
          if (l > 0) line_break();
          sql_words(1 + pick(5));
        }
      }
    }
    if (!closed) return;
    text_ += ';';
    tail();
  }

  // A PL/SQL block over several lines, up to END-EXEC and its ";".
  void block(bool closed) {
    static const char* const heads[] = {"EXECUTE", "execute", "AT db EXECUTE", "AT :db EXECUTE"};
    static const char* const starts[] = {"BEGIN", "begin", "DECLARE n NUMBER;"};
    static const char* const lines[] = {":n := 0;",
                                        "IF :a > 1 THEN",
                                        ":n := :a;",
                                        "END IF;",
                                        "pkg.run(:x, 'a;b');",
                                        "NULL; -- it's done",
                                        "/* step; 2 */",
                                        "BEGIN",
                                        "END;",
                                        "x := 'END-EXEC;';",
                                        "DECLARE",
                                        "m NUMBER := :n;"};
    static const char* const ends[] = {"END-EXEC;", "end-exec;", "End-Exec ;"};
    opener();
    text_ += one_of(heads);
    if (pick(2) == 0) {
      eol();
      sql_lead();
    } else {
      text_ += ' ';
    }
    text_ += one_of(starts);
    // A line with a "--" comment ends there.
    bool comment = false;
    auto next_line = [&](bool same_line) {
      if (same_line && !comment) {
        text_ += ' ';
      } else {
        eol();
        if (pick(8) == 0) blank_line();
        sql_lead();
      }
    };
    int n = pick(8);
    for (int i = 0; i < n; ++i) {
      next_line(pick(5) == 0);
      const char* line = one_of(lines);
      text_ += line;
      comment = std::string_view(line).find("--") != std::string_view::npos;
    }
    next_line(pick(2) == 0);
    text_ += "END;";
    if (pick(2) == 0) {
      text_ += ' ';
    } else {
      eol();
      sql_lead();
    }
    if (!closed) return;  // cut, or left without END-EXEC
    text_ += one_of(ends);
    tail();
  }

  void declare_section() {
    static const char* const decls[] = {"int x;",
                                        "char name[21];",
                                        "short ind;",
                                        "VARCHAR v[10];",
                                        "EXEC SQL VAR x IS INTEGER;",
                                        "EXEC SQL TYPE t IS STRING(20);"};
    lead();
    text_ += pick(3) == 0 ? "exec sql begin declare section;" : "EXEC SQL BEGIN DECLARE SECTION;";
    eol();
    int n = pick(5);
    for (int i = 0; i < n; ++i) {
      if (pick(4) == 0) {
        statement(true);
      } else {
        lead();
        text_ += one_of(decls);
        eol();
      }
    }
    if (pick(6) == 0) return;  // left open
    lead();
    text_ += "EXEC SQL END DECLARE SECTION;";
    eol();
  }

  std::function<unsigned()> next_;
  int most_;
  std::string text_;
  bool crlf_ = false;
  int depth_ = 0;            // braces open around the item being written
  std::size_t line_at_ = 0;  // where the line of the statement's EXEC SQL begins
};

// A Pro*C text cut into its embedded statements and the C around them.
struct ProcParts {
  struct Statement {
    std::string text;    // without white space outside its quotes
    int breaks = 0;      // line breaks inside it
    std::string colons;  // for each ":", "1" when a line break follows it
  };
  std::vector<Statement> statements;
  // The C tokens, comments and white space dropped; a statement stands as
  // one token "EXEC SQL".
  std::vector<std::string> tokens;
};

namespace proc_detail {

inline char up(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }
inline bool word_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}
inline bool same(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (up(text[at + k]) != word[k]) return false;
  }
  return true;
}

// The statement that begins at `at` with "EXEC SQL": up to its ";", or up to
// the ";" after END-EXEC for a block ([AT name] EXECUTE BEGIN or DECLARE).
// Quotes and comments are followed. Returns the position after it.
inline std::size_t statement(std::string_view t, std::size_t at, ProcParts::Statement& st) {
  enum { text, string, name, comment, line_comment } in = text;
  std::vector<std::string> words;
  std::string word;
  bool head = true, block = false, after_end_exec = false, ended = false;
  auto decide = [&] {
    if (words[0] == "EXECUTE" && words.size() == 2) {
      block = words[1] == "BEGIN" || words[1] == "DECLARE";
      head = false;
    } else if (words[0] == "AT" && words.size() == 3 && words[2] != "EXECUTE") {
      head = false;
    } else if (words[0] == "AT" && words.size() == 4) {
      block = words[3] == "BEGIN" || words[3] == "DECLARE";
      head = false;
    } else if (words[0] != "AT" && words[0] != "EXECUTE") {
      head = false;
    }
  };
  auto end_word = [&] {
    if (head && !word.empty()) {
      words.push_back(word);
      decide();
    }
    word.clear();
  };
  auto ends_in_end_exec = [&](std::size_t end) {
    while (end > at && (t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
    return end >= at + 8 && same(t, end - 8, "END-EXEC") &&
           (end == at + 8 || !word_char(t[end - 9]));
  };
  // The line break after a colon, blanks between allowed; the end of the
  // text counts as one.
  auto break_after = [&](std::size_t k) {
    while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
    return k == t.size() || t[k] == '\n';
  };
  st.text = "EXECSQL";
  int breaks_then = 0;  // line breaks up to the last character that is not white space
  char prev = 0;
  std::size_t i = at + 8;
  for (; i < t.size() && !ended; ++i) {
    char ch = t[i];
    char was = prev;
    prev = ch;
    bool white = ch == ' ' || ch == '\t' || ch == '\n';
    if (ch == '\n') ++st.breaks;
    if (in == string || in == name) {
      st.text += ch;  // a quote keeps its white space
    } else if (!white) {
      st.text += ch;
    }
    if (!white) breaks_then = st.breaks;
    if (ch == ':' && in != string && in != name) st.colons += break_after(i + 1) ? '1' : '0';
    switch (in) {
      case text:
        if (ch == '\n') {
          end_word();
          after_end_exec = block && ends_in_end_exec(i);
          continue;
        }
        if (ch == ';') {
          end_word();
          ended = !block || after_end_exec || ends_in_end_exec(i);
        } else if (ch == '\'' || ch == '"' || (ch == '*' && was == '/') ||
                   (ch == '-' && was == '-')) {
          in = ch == '\'' ? string : ch == '"' ? name : ch == '*' ? comment : line_comment;
          end_word();
          head = false;
          if (ch == '*') prev = 0;
        } else if (ch == ' ' || ch == '\t') {
          end_word();
        } else if (head) {
          word += up(ch);
        }
        if (!white) after_end_exec = false;
        break;
      case string:
        if (ch == '\'') in = text;
        break;
      case name:
        if (ch == '"') in = text;
        break;
      case comment:
        if (ch == '/' && was == '*') {
          in = text;
          prev = 0;
        }
        break;
      case line_comment:
        if (ch == '\n') in = text;
        break;
    }
  }
  if (!ended) {
    // Cut by the end of the text: the layout may end what trails it with a
    // line break.
    st.breaks = breaks_then;
    while (!st.text.empty() &&
           (st.text.back() == ' ' || st.text.back() == '\t' || st.text.back() == '\n'))
      st.text.pop_back();
  }
  return i;
}

}  // namespace proc_detail

// Carriage returns and a closing run of Ctrl-Z bytes are not text.
inline std::string plain_text(std::string_view text) {
  while (!text.empty() && text.back() == 26) text.remove_suffix(1);
  std::string s;
  s.reserve(text.size());
  for (char ch : text) {
    if (ch != '\r') s += ch;
  }
  return s;
}

inline ProcParts split_proc(std::string_view t) {
  using proc_detail::same;
  using proc_detail::word_char;
  ProcParts parts;
  bool line_start = true;
  std::size_t i = 0;
  while (i < t.size()) {
    char ch = t[i];
    if (ch == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (ch == ' ' || ch == '\t') {
      ++i;
      continue;
    }
    bool at_start = line_start;
    line_start = false;
    if (ch == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (ch == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      std::size_t e = t.find("*/", i + 2);
      i = e == std::string_view::npos ? t.size() : e + 2;
    } else if (ch == '"' || ch == '\'') {
      std::size_t k = i + 1;
      while (k < t.size() && t[k] != ch) k += t[k] == '\\' ? 2 : 1;
      k = k < t.size() ? k + 1 : t.size();
      parts.tokens.emplace_back(t.substr(i, k - i));
      i = k;
    } else if (ch == '#' && at_start) {
      // A directive, as one token.
      std::string d;
      while (i < t.size() && t[i] != '\n') {
        if (t[i] != ' ' && t[i] != '\t') d += t[i];
        ++i;
      }
      parts.tokens.push_back(d);
    } else if (word_char(ch)) {
      // The end of the text after "EXEC SQL" counts as a blank: nothing
      // follows for a statement to keep, and ondrel-tree reads the blanks
      // before the end as absent and drops them, as at a line end.
      if (same(t, i, "EXEC SQL") &&
          (i + 8 == t.size() || t[i + 8] == ' ' || t[i + 8] == '\t' || t[i + 8] == '\n')) {
        parts.statements.emplace_back();
        i = proc_detail::statement(t, i, parts.statements.back());
        parts.tokens.emplace_back("EXEC SQL");
        continue;
      }
      std::size_t k = i;
      while (k < t.size() && word_char(t[k])) ++k;
      parts.tokens.emplace_back(t.substr(i, k - i));
      i = k;
    } else {
      parts.tokens.emplace_back(1, ch);
      ++i;
    }
  }
  return parts;
}

// Empty when the formatted text `out` keeps every statement of `in` (its
// text once white space outside its quotes is dropped, its number of line
// breaks, the line breaks after its colons) and every C token around them.
inline std::string check_proc(std::string_view in, std::string_view out) {
  ProcParts a = split_proc(plain_text(in)), b = split_proc(plain_text(out));
  if (a.statements.size() != b.statements.size()) {
    return "the number of statements changed: " + std::to_string(a.statements.size()) + " to " +
           std::to_string(b.statements.size()) + "\n";
  }
  for (std::size_t k = 0; k < a.statements.size(); ++k) {
    const auto& x = a.statements[k];
    const auto& y = b.statements[k];
    std::string which = "statement " + std::to_string(k) + " (" + x.text.substr(0, 80) + ")";
    if (x.text != y.text) return which + ": its text changed to " + y.text.substr(0, 80) + "\n";
    if (x.breaks != y.breaks) {
      return which + ": " + std::to_string(x.breaks) + " line breaks became " +
             std::to_string(y.breaks) + "\n";
    }
    if (x.colons != y.colons) {
      return which + ": the line breaks after its colons changed from " + x.colons + " to " +
             y.colons + "\n";
    }
  }
  if (a.tokens != b.tokens) {
    std::size_t k = 0;
    while (k < a.tokens.size() && k < b.tokens.size() && a.tokens[k] == b.tokens[k]) ++k;
    std::string was = k < a.tokens.size() ? a.tokens[k] : "(end)";
    std::string now = k < b.tokens.size() ? b.tokens[k] : "(end)";
    return "C token " + std::to_string(k) + " changed: " + was + " to " + now + "\n";
  }
  return {};
}

}  // namespace ondrel::fuzz
