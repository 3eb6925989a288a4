// On generated Pro*C text the layout changes only white space (and the stars
// that block comment lines get): the rest of the text comes out as it went
// in, the run ends normally, and the end of the input never reaches the
// output as a character.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/format.h"

namespace ondrel {
namespace {

// The text without blanks, tabs, carriage returns, line ends and stars.
std::string skeleton(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '*') out += ch;
  }
  return out;
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // A program of C lines, SQL statements and declare sections. When `cut`
  // is set, the text ends somewhere inside a last statement without ";".
  std::string program(bool* cut) {
    text_.clear();
    crlf_ = pick(4) == 0;
    int items = 5 + pick(30);
    for (int i = 0; i < items; ++i) {
      switch (pick(10)) {
        case 0:
          declare_section();
          break;
        case 1:
        case 2:
        case 3:
        case 4:
          sql_statement(true);
          break;
        default:
          c_line();
      }
    }
    *cut = false;
    switch (pick(4)) {
      case 0: {
        // A statement cut somewhere after its opening words.
        std::size_t keep = text_.size();
        sql_statement(false);
        std::size_t len = text_.size() - keep;
        text_.resize(keep + 1 + pick(static_cast<int>(len)));
        *cut = true;
        break;
      }
      case 1:
        // A label right after a statement, and then the end.
        sql_statement(true);
        text_ += "err:";
        *cut = true;
        break;
      default:
        break;
    }
    if (pick(8) == 0) text_ += '\x1a';
    return text_;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  template <std::size_t N>
  const char* one_of(const char* const (&list)[N]) {
    return list[pick(static_cast<int>(N))];
  }

  void lead() {
    int n = pick(4) == 0 ? 0 : pick(20);
    for (int i = 0; i < n; ++i) text_ += pick(4) == 0 ? '\t' : ' ';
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
        "/* note: it's fine */",
        "/* a\n * b\n   c */",
        "// tail; {",
        "#include <stdio.h>",
        "case 1:",
        "default:",
        "done:",
        "end:;",
        "a = b ? c : d;",
        "std::cout << x;",
        "int a[] = { 1, 2 };",
        "s = \"a;b{c}:\";",
        "c = '\\'';",
        "x = a +",
        "",
        "int main(void)",
        "EXEC  SQL SELECT :h FROM t;",
        "EXEC SQL",
    };
    lead();
    text_ += one_of(lines);
    eol();
  }

  void sql_words(int n) {
    static const char* const words[] = {
        "SELECT", "INTO",   "FROM", "WHERE", "AND",      "OR",         "ORDER",
        "BY",     "ename",  "sal",  ":h",    ":h:ind",   "'a b'",      "'x:y'",
        "(a, b)", "=",      ">",    "*",     "COUNT(*)", "NVL(:h, 0)", "emp e",
        "SET",    "VALUES", "::",   "{x}",   "a/b",      "#1",         "\"Q\""};
    for (int i = 0; i < n; ++i) {
      if (i > 0) text_ += pick(6) == 0 ? "\t" : " ";
      text_ += one_of(words);
    }
  }

  void sql_statement(bool closed) {
    static const char* const openers[] = {"EXEC SQL ", "exec sql ", "EXEC SQL\t", "Exec Sql  "};
    lead();
    if (closed && pick(8) == 0) text_ += "/* c */ ";  // no cut inside a comment
    text_ += one_of(openers);
    int lines = 1 + pick(5);
    for (int l = 0; l < lines; ++l) {
      if (l > 0) {
        eol();
        if (pick(6) == 0) continue;  // an empty line inside the statement
        lead();
      }
      sql_words(1 + pick(5));
    }
    if (!closed) return;
    text_ += ';';
    static const char* const tails[] = {"",         "",        "",  "   ", " /* done */",
                                        " // done", " x = 1;", "\t"};
    text_ += one_of(tails);
    eol();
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
        sql_statement(true);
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

  std::mt19937 rng_;
  std::string text_;
  bool crlf_ = false;
};

TEST(SqlProperty, OnlyWhiteSpaceChanges) {
  Generator gen(20240611);
  std::mt19937 settings_rng(7);
  int cuts = 0;
  for (int n = 0; n < 3000; ++n) {
    bool cut = false;
    std::string in = gen.program(&cut);
    cuts += cut;
    Settings s;
    s.indent = 1 + static_cast<int>(settings_rng() % 8);
    s.use_tabs = settings_rng() % 2;
    s.crlf = settings_rng() % 2;
    Result r = format(in, s);
    std::string expected = in;
    if (!expected.empty() && expected.back() == '\x1a') expected.pop_back();
    ASSERT_EQ(r.status, Status::ok) << "input " << n << ":\n" << in;
    ASSERT_EQ(skeleton(r.text), skeleton(expected)) << "input " << n << ":\n" << in;
    ASSERT_EQ(r.text.find('\x1a'), std::string::npos) << "input " << n << ":\n" << in;
  }
  EXPECT_GT(cuts, 500);  // the generator does reach the ends it is meant to
}

}  // namespace
}  // namespace ondrel
