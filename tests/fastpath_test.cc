// The runs that the main loop takes at once must leave exactly what the
// handlers write character by character. A source that hands out one byte
// per block gives the loop no run to take, so it is the plain path; whole
// input and blocks of odd sizes take runs, and split them at every place.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../bench/corpus.h"
#include "engine/format.h"

namespace ondrel {
namespace {

// Hands the text out in blocks of the given sizes, over and over.
class ChunkSource final : public Source {
 public:
  ChunkSource(std::string_view text, std::vector<std::size_t> sizes)
      : text_(text), sizes_(std::move(sizes)) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    size = std::min(sizes_[turn_++ % sizes_.size()], text_.size());
    // A copy per block, so that nothing reads past the block it was given.
    block_.assign(text_.data(), size);
    data = reinterpret_cast<const unsigned char*>(block_.data());
    text_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> sizes_;
  std::size_t turn_ = 0;
  std::string block_;
};

struct Run {
  Status status;
  std::string text, report;
};

Run run(std::string_view input, std::vector<std::size_t> sizes, const Settings& settings) {
  Run r;
  ChunkSource in(input, std::move(sizes));
  StringSink out(r.text);
  r.status = format_stream(in, out, settings, r.report);
  return r;
}

void same_both_ways(const std::string& name, const std::string& input) {
  std::mt19937 rng(7);
  std::vector<std::size_t> odd;
  for (int i = 0; i < 64; ++i) odd.push_back(1 + rng() % 23);
  Settings tabs;
  tabs.use_tabs = true;
  tabs.indent = 3;
  Settings crlf;
  crlf.crlf = true;
  crlf.indent = 8;
  for (const Settings& settings : {Settings{}, tabs, crlf}) {
    SCOPED_TRACE(name + ", indent " + std::to_string(settings.indent));
    Run plain = run(input, {1}, settings);
    for (const auto& sizes :
         {std::vector<std::size_t>{input.size() + 1}, odd, std::vector<std::size_t>{4096}}) {
      Run fast = run(input, sizes, settings);
      EXPECT_EQ(fast.status, plain.status);
      EXPECT_EQ(fast.report, plain.report);
      ASSERT_EQ(fast.text.size(), plain.text.size());
      // The first difference, rather than two texts of a megabyte.
      auto at = std::mismatch(fast.text.begin(), fast.text.end(), plain.text.begin()).first -
                fast.text.begin();
      EXPECT_EQ(at, static_cast<long>(fast.text.size())) << "outputs differ from byte " << at;
    }
  }
}

TEST(FastPath, RealCodeComesOutAsCharacterByCharacter) {
  std::string c = bench::c_corpus(1 << 20);
  ASSERT_GT(c.size(), 100000u) << "the headers under /usr/include are missing";
  same_both_ways("C headers", c);
  same_both_ways("Pro*C", bench::proc_corpus(ONDREL_SOURCE_DIR "/examples", 200000));
  std::string java = bench::java_corpus(1 << 20);
  if (!java.empty()) same_both_ways("Java", java);
}

TEST(FastPath, TextsThatKeepOneHandlerBusy) {
  constexpr std::size_t kSize = 100000;
  same_both_ways("long comments", bench::long_comments(kSize));
  same_both_ways("long literals", bench::long_literals(kSize));
  same_both_ways("short lines", bench::short_lines(kSize));
  same_both_ways("deep nesting", bench::deep_nesting(kSize));
  same_both_ways("SQL statements", bench::sql_statements(kSize));
}

// Places where a run meets what the reader itself handles or what decides
// the layout around it.
TEST(FastPath, RunsNextToWhatTheReaderAndHandlersSee) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"carriage returns", "f()\r\n{\r\n  abc\r\r\ndef = g + h;\r\n  #define X 1\r\n}\r\n"},
      {"Ctrl-Z inside and at the end",
       "f()\n{\n  ab\x1a\x1a"
       "cd;\n  # x\x1ay\n}\n\x1a\x1a"},
      {"commas end the run", "f()\n{\n  a = b,\n  c;\n  d,,,\n  e;\n  x = y +,\n  z;\n}\n"},
      {"continuation after a run", "f()\n{\n  a = bbb +\n  ccc;\n  x = yy\n  + 1;\n}\n"},
      {"blank line ends a continuation", "f()\n{\n  x = a +\n   \n  y;\n  z = bb\n\t\t\n  w;\n}\n"},
      {"else after blanks", "f()\n{\n  if (a)\n    b;\n     else\n    c;\n  \t else d;\n}\n"},
      {"EXEC SQL after blanks", "f()\n{\n     EXEC SQL SELECT a\n        INTO :b FROM t;\n}\n"},
      {"EXEC SQL behind the blanks after a head",
       "f()\n{\n  if (a)      EXEC SQL SELECT x\n             INTO :y FROM t;\n"
       "  if (b)\t\t\t\t\t\texec sql select x\n      into :y from t;\n}\n"},
      {"keywords that begin a longer word",
       "f()\n{\n  if (a)\n    if (b)\n      x;\n    elseABCDEF y;\n  z;\n"
       "  EXEC SQLXYZ y\n         FROM t;\n  exec sql_ab commit\n     work;\n}\n"},
      {"blanks after the last operator of a line",
       "f()\n{\n  xxxxxxxxx = a +   \n  b;\n  yyyyyyyyy = c,  \n  d;\n  zzzzzzzzz = e\t \n  "
       "f;\n}\n"},
      {"colon after an SQL statement",
       "f()\n{\n  EXEC SQL COMMIT;\nabcdefghij k: x;\n  EXEC SQL COMMIT;\nabcdefghij ? k : "
       "l;\n}\n"},
      {"directive without a line end", "#include <stdio.h>"},
      {"directive then code", "#if X\nint a;\n#endif\n  #  pragma once\nint b"},
      {"bytes above 127", "f()\n{\n  s\xe9t\xff = \xc3\xa9t\xc3\xa9;\n  \xa0\xa0x;\n}\n"},
      {"tabs and blanks", "f()\n{\n\t\t  \tx\t=\t1;\n \t\n\t}\n"},
      {"no line end at the end", "f()\n{\n  return abcdef"},
      {"blanks after a short start",
       "f()\n{\n  a b\tc;\n  e x;\n  E  x;\n  ex ec sql;\n  exec sql commit;\n  el se;\n"
       "  if (x) y; else z;\n  if (x)\n    y;\n  else\tz = 1;\n  if (x)\n    y;\n"
       "  else\t\tif (w) v;\n  int\tn;\n}\n"},
      {"labels and scope", "f()\n{\nagain:\n  a::b::c = d ? ee : ff;\n  case 12: x;\n}\n"},
      {"what follows a token on its line",
       "f()\n{\n  a;b; c;\t\n  g(x)y z;\n  { k; }l\n  } m;\n  n: o;p\r\n  q;\x1ar;\n  s;/ t;\n"
       "  u; /* v */ w;\n  x; // y\n  if (a)b;\n  for (;;)c;\n  \"d\"e;\n}\n"},
      {"SQL lines taken whole",
       "f()\n{\n  EXEC SQL SELECT a\n\t  INTO :b\n \n\t\n      FROM t\n  WHERE c;\n"
       "  EXEC SQL SELECT\n;\n  EXEC SQL A\n B\r\n\tC\x1a"
       "D\n  E;\n"
       "  EXEC SQL BEGIN DECLARE SECTION;\n  int x;\n  EXEC SQL END DECLARE SECTION;\n}\n"},
  };
  for (const auto& [name, text] : cases) same_both_ways(name, text);
}

}  // namespace
}  // namespace ondrel
