// ondrel-tree's output settings through the library: no blank or tab at a
// line end outside data, and none read there; each file's own line ends,
// with the carriage returns of data kept; literals of any length, and a
// literal left open at a bare line end as the file's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"
#include "layout_cases.h"
#include "tree/tree_options.h"

namespace ondrel {
namespace {

using test::body;
using test::Case;

// Each output is also a fixed point: formatted again, it stays as it is.
void check_fixed(const std::vector<Case>& cases, const Settings& settings) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in, settings);
    EXPECT_EQ(r.status, Status::ok);
    EXPECT_EQ(r.text, k.out);
    EXPECT_EQ(format(r.text, settings).text, r.text) << "not a fixed point";
  }
}

TEST(OutputSettings, NoBlanksAtLineEndsOutsideData) {
  check_fixed(
      {
          {"blanks behind tokens that end a line", body("if (a) { b(); } else { c(); }   \n"),
           body("    if (a) {\n        b();\n    }\n    else {\n        c();\n    }\n")},
          {"indentation of a line of blanks", body("x;\n   \t\ny;\n"), body("    x;\n\n    y;\n")},
          {"blank lines and line ends in a block comment", body("/*\n   \n  a  \n*/\n"),
           body("    /*\n     *\n     *   a\n     */\n")},
          {"a directive's backslash loses the blanks after it and still continues",
           "#define A 1 \\  \n  + 2  \nx;\n", "#define A 1 \\\n  + 2\nx;\n"},
          {"so does a line comment's", "// a \\  \nb  \nx;\n", "// a \\\nb\nx;\n"},
          {"a literal's further lines keep theirs, its first line is code",
           body("s = \"a\\  \n  b\\  \n  c\";\n"), body("    s = \"a\\\n  b\\  \n  c\";\n")},
          {"a raw string keeps them", "x = R\"(a  \nb \t\n)\";  \n", "x = R\"(a  \nb \t\n)\";\n"},
          {"a text block keeps them, but after its opening quotes",
           "s = \"\"\"   \n  a  \n  \"\"\";\n", "s = \"\"\"\n  a  \n  \"\"\";\n"},
          {"a line end inside an SQL string keeps them",
           body("EXEC SQL SELECT 'a  \n  b' INTO :x FROM t;\n"),
           body("    EXEC SQL SELECT 'a  \n  b' INTO :x FROM t;\n")},
          {"the end of the text is a line end", "a = b  ", "a = b"},
      },
      tree::tree_settings());
}

// The described layout reads "else" and a blank before the line end as a
// continuation; read as absent, it is "else" at the line end, as written.
TEST(OutputSettings, BlanksBeforeALineEndAreReadAsAbsent) {
  const std::string bare =
      body("    if (a)\n        x;\n    else\n        if (b)\n            y;\n");
  check_fixed(
      {
          {"else and a blank", body("if (a)\nx;\nelse \nif (b)\ny;\n"), bare},
          {"else, a tab and a blank", body("if (a)\nx;\nelse\t \nif (b)\ny;\n"), bare},
          {"else at the line end", body("if (a)\nx;\nelse\nif (b)\ny;\n"), bare},
          {"else, blanks and code stay one line", body("if (a) x; else  y;\n"),
           body("    if (a) x;\n    else  y;\n")},
          {"else and blanks at the end of the text", "if (a) x;\nelse  ", "if (a) x;\nelse"},
      },
      tree::tree_settings());
  Result ondrel = format(body("if (a)\nx;\nelse \nif (b)\ny;\n"));
  EXPECT_EQ(ondrel.text, body("    if (a)\n        x;\n    else \n        if (b)\n        y;\n"));
}

TEST(OutputSettings, EachFileKeepsItsLineEnds) {
  Settings unix_like = tree::tree_settings();
  Settings windows_like = tree::tree_settings();
  windows_like.crlf = true;
  const std::vector<Case> both = {
      {"CR LF stays CR LF", "f()\r\n{\r\nx;  \r\n}\r\n", "f()\r\n{\r\n    x;\r\n}\r\n"},
      {"LF stays LF", "f()\n{\nx;\n}\n", "f()\n{\n    x;\n}\n"},
      {"mixed, LF first", "a;\nb;\r\nc;\n", "a;\nb;\nc;\n"},
      {"mixed, CR LF first", "a;\r\nb;\nc;\r\n", "a;\r\nb;\r\nc;\r\n"},
      {"the line breaks made follow the first line end", "a; b;\r\n", "a;\r\nb;\r\n"},
      {"CR LF inside a raw string of an LF file is data", "a;\nx = R\"(a\r\nb)\";\n",
       "a;\nx = R\"(a\r\nb)\";\n"},
      {"CR inside literals and text blocks is data",
       "a;\ns = \"a\\\r\nb\";\nt = \"\"\"\nc\rd\n\"\"\";\n",
       "a;\ns = \"a\\\r\nb\";\nt = \"\"\"\nc\rd\n\"\"\";\n"},
      {"the first line end decides, also inside a raw string", "x = R\"(a\r\nb)\";\n",
       "x = R\"(a\r\nb)\";\r\n"},
      {"CR LF inside a raw string of a CR LF file", "x = R\"(a\r\nb)\";\r\n",
       "x = R\"(a\r\nb)\";\r\n"},
  };
  SCOPED_TRACE("Unix");
  check_fixed(both, unix_like);
  {
    SCOPED_TRACE("Windows");
    check_fixed(both, windows_like);
  }
  // A text with no line end: the line breaks made are the platform's.
  EXPECT_EQ(format("a; b;", unix_like).text, "a;\nb;\n");
  EXPECT_EQ(format("a; b;", windows_like).text, "a;\r\nb;\r\n");
  // ondrel's own: every line end as the platform writes it, no CR kept.
  Settings exact;
  exact.crlf = true;
  EXPECT_EQ(format("a;\nx = R\"(b\r\nc)\";\n", exact).text, "a;\r\nx = R\"(b\r\nc)\";\r\n");
  EXPECT_EQ(format("a;\r\nx = R\"(b\r\nc)\";\r\n").text, "a;\nx = R\"(b\nc)\";\n");
}

// Output goes to the sink in large blocks: blanks at the end of one wait
// for what follows them, a line end or text.
TEST(OutputSettings, BlanksWaitAcrossOutputBlocks) {
  std::string in = "/*\n", out = "/*\n";
  for (int k = 0; k < 20000; ++k) {
    in += "  line " + std::to_string(k) + " \n";
    out += " *   line " + std::to_string(k) + "\n";
  }
  in += "*/\n";
  out += " */\n";
  Result r = format(in, tree::tree_settings());
  EXPECT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.text == out);
}

// Hands out the given blocks one by one, then the end.
class Blocks final : public Source {
 public:
  explicit Blocks(std::vector<std::string> blocks) : blocks_(std::move(blocks)) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    size = k_ < blocks_.size() ? blocks_[k_].size() : 0;
    if (size > 0) data = reinterpret_cast<const unsigned char*>(blocks_[k_].data());
    ++k_;
    return true;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t k_ = 0;
};

// The carriage returns of data, however the input's blocks cut them.
TEST(OutputSettings, CarriageReturnsOfDataAcrossBlocks) {
  const std::vector<std::string> text = {"a;\nx = R\"(b\r", "\r", "\nc)\";\ny = R\"(d\r",
                                         "e)\";\nz = 1;\r", "\n"};
  Blocks in(text);
  std::string out, report;
  StringSink sink(out);
  EXPECT_EQ(format_stream(in, sink, tree::tree_settings(), report), Status::ok);
  EXPECT_EQ(out, "a;\nx = R\"(b\r\r\nc)\";\ny = R\"(d\re)\";\nz = 1;\n");
}

TEST(OutputSettings, LiteralsOfAnyLength) {
  const std::string lit(100000, 'a');
  const std::string in = body("s = \"" + lit + "\";\nc = '" + std::string(300, 'b') + "';\n");
  Result r = format(in, tree::tree_settings());
  EXPECT_EQ(r.status, Status::ok);
  EXPECT_EQ(r.text, body("    s = \"" + lit + "\";\n    c = '" + std::string(300, 'b') + "';\n"));
  EXPECT_EQ(format(in).status, Status::too_long);
}

// A literal in code still open at a bare line end is a stray quote: the
// file fails at the literal's opening quote. Directives, backslashes at
// line ends and raw strings across lines follow their own rules.
TEST(OutputSettings, ALiteralLeftOpenFailsAtItsQuote) {
  struct Row {
    const char* name;
    std::string in;
    Status status;
    std::uint64_t line;
  };
  const Row rows[] = {
      {"an apostrophe in prose after #if 0", "#if 0\nit's\n#endif\nx;\n", Status::open_literal, 2},
      {"a string left open in a declaration", "int a;\nchar *s = \"abc;\nint y;\n",
       Status::open_literal, 2},
      {"left open at the end of the text", "x;\ns = \"abc", Status::open_literal, 2},
      {"a raw string left open", "x;\ny = R\"(abc\n", Status::open_literal, 2},
      {"a text block left open", "x;\ny = \"\"\"\nabc\n", Status::open_literal, 2},
      {"a backslash continues the literal", "s = \"a\\\nb\";\n", Status::ok, 0},
      {"a backslash and blanks continue it", "s = \"a\\  \nb\";\n", Status::ok, 0},
      {"a raw string over lines", "s = R\"(a\nb)\";\n", Status::ok, 0},
      {"an apostrophe in a directive", "#error don't\nx;\n", Status::ok, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = format(row.in, tree::tree_settings());
    EXPECT_EQ(r.status, row.status);
    if (row.status == Status::open_literal) EXPECT_EQ(line_of(row.in, r.literal_at), row.line);
  }
}

}  // namespace
}  // namespace ondrel
