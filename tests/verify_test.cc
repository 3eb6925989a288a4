// The comparison that proves a formatted text holds its source's program:
// tables of texts that differ in white space only, which pass, and of texts
// where one byte of a token changed, which fail at that token; real code
// against its own formatted text; and ondrel-tree with a formatter that
// changes a token on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/proc.h"
#include "engine/format.h"
#include "real_code.h"
#include "support.h"
#include "tree_support.h"
#include "verify/comparison.h"
#include "verify/pipelined.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// The whole of each side at once, or one byte at a time, the source ahead.
bool same(const std::string& source, const std::string& output, verify::Difference* d,
          bool bytewise) {
  verify::Comparison c;
  if (bytewise) {
    for (char ch : source) c.feed_source(&ch, 1);
    for (char ch : output) c.feed_output(&ch, 1);
  } else {
    c.feed_source(source.data(), source.size());
    c.feed_output(output.data(), output.size());
  }
  const bool ok = c.finish();
  if (!ok && d) *d = c.difference();
  return ok;
}

struct Moved {
  const char* name;
  std::string source, output;
};

TEST(Comparison, PassesWhenOnlyWhiteSpaceMoved) {
  const std::vector<Moved> cases = {
      {"blanks between tokens", "int a=b+c;", "int  a = b\t+ c ;"},
      {"line breaks after braces and semicolons", "void f(){a;b;}",
       "void f()\n{\n    a;\n    b;\n}\n"},
      {"punctuators of several bytes", "a>>=b->c<=>d...e", "a >>= b -> c <=> d ... e"},
      {"numbers with digit separators", "n=1'000'000+0x1p-3+.5e+2;",
       "n = 1'000'000 + 0x1p-3 + .5e+2 ;"},
      {"string and character literals", "s=\"a  b\";c='\\'';", "  s = \"a  b\";\n  c = '\\'';"},
      {"prefixed literals", "u8\"x\" L'y' u\"z\"", "u8\"x\"\n L'y'\n\tu\"z\""},
      {"a raw string over lines", "f(R\"d(a\n  )\" b)d\");", "    f( R\"d(a\n  )\" b)d\" );"},
      {"a Java text block", "s = \"\"\"\n   a\n     b\n   \"\"\";",
       "        s = \"\"\"\n   a\n     b\n   \"\"\";"},
      {"a directive continued", "#define X a \\\n  b\nint y;",
       "   #define X a \\\n  b\n    int y;"},
      {"a comment's lines re-aligned", "  /* one\ntwo\n     * three\n\n*/",
       "/* one\n * two\n * three\n * \n */"},
      {"a comment's inner blanks", "x; // a  b\n/*c  d*/", "x;   // a b\n    /* c d */"},
      {"a backslash with blanks between tokens", "a \\\n  b", "a \\\nb"},
      {"CR LF line ends", "a;\r\nb;\r\n#x\r\n", "a;\nb;\n#x\n"},
      {"a DOS end-of-file mark", "a;\n\x1a\x1a", "a;\n"},
      {"an SQL statement re-indented", "EXEC SQL SELECT a\n      INTO :b\n   FROM t;\n",
       "EXEC SQL SELECT a\n        INTO :b\n            FROM t;\n"},
      {"blanks after EXEC SQL", "EXEC SQL   UPDATE t SET s = 'a  b';",
       "EXEC SQL UPDATE t SET s = 'a  b';"},
      {"a colon at the end of its line", "EXEC SQL SELECT a INTO :\n b FROM c;",
       "EXEC SQL SELECT a INTO :\n        b FROM c;"},
      {"a PL/SQL block", "EXEC SQL EXECUTE BEGIN\n  x := :a;\n  END;\nEND-EXEC;\ny;",
       "EXEC SQL EXECUTE BEGIN\n        x := :a;\n        END;\n    END-EXEC;\n    y;"},
      {"an SQL string over lines", "EXEC SQL SELECT 'a\n   b' FROM t;",
       "    EXEC SQL SELECT 'a\n   b' FROM t;"},
      {"SQL comments", "EXEC SQL SELECT a -- it's; fine\n /* ; */ FROM t;",
       "EXEC SQL SELECT a -- it's; fine\n\t/* ; */ FROM t;"},
  };
  for (const Moved& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      verify::Difference d;
      EXPECT_TRUE(same(c.source, c.output, &d, bytewise)) << verify::describe(d);
    }
  }
}

struct Changed {
  const char* name;
  std::string source, output;
  verify::Place at_source, at_output;
};

TEST(Comparison, FailsAtTheFirstChangedToken) {
  const std::vector<Changed> cases = {
      {"a literal's inner blank",
       "s = \"a b\";",
       "s = \"a  b\";",
       {1, 5, "`\"a b\"`"},
       {1, 5, "`\"a  b\"`"}},
      {"an identifier split", "int ab;", "int a b;", {1, 5, "`ab`"}, {1, 5, "`a`"}},
      {"a punctuator split", "a >>= b;", "a >> = b;", {1, 3, "`>>=`"}, {1, 3, "`>>`"}},
      {"a digit separator",
       "n = 1'000'000;",
       "n = 1'000 '000;",
       {1, 5, "`1'000'000`"},
       {1, 5, "`1'000`"}},
      {"a raw string's line",
       "x = R\"(a\n  b)\";",
       "x = R\"(a\nb)\";",
       {1, 5, "`R\"(a\\n  b)\"`"},
       {1, 5, "`R\"(a\\nb)\"`"}},
      {"a text block's line",
       "s = \"\"\"\n  a\n  \"\"\";",
       "s = \"\"\"\n a\n  \"\"\";",
       {1, 5, "`\"\"\"\\n  a\\n  \"\"\"`"},
       {1, 5, "`\"\"\"\\n a\\n  \"\"\"`"}},
      {"a directive split",
       "#define X a b\nint y;",
       "#define X a\nb\nint y;",
       {1, 13, "`b`"},
       {1, 12, "(the end of a directive)"}},
      {"a directive joined",
       "#if A\n#endif\n",
       "#if A #endif\n",
       {1, 6, "(the end of a directive)"},
       {1, 7, "`#`"}},
      {"a comment word lost",
       "/* one two */ x;",
       "/* one */ x;",
       {1, 1, "`/*onetwo*/` (a comment, its white space left out)"},
       {1, 1, "`/*one*/` (a comment, its white space left out)"}},
      {"a line comment's word lost",
       "x; // one two\n",
       "x; // one\n",
       {1, 4, "`//onetwo` (a comment, its white space left out)"},
       {1, 4, "`//one` (a comment, its white space left out)"}},
      {"two lines joined by a backslash",
       "ab\\\ncd;",
       "ab\\\n   cd;",
       {2, 1, "(a backslash that joins two lines)"},
       {2, 4, "`cd`"}},
      {"an SQL string's blank",
       "EXEC SQL SELECT 'a b' FROM t;",
       "EXEC SQL SELECT 'a  b' FROM t;",
       {1, 17, "`'a b'`"},
       {1, 17, "`'a  b'`"}},
      {"a colon's line break",
       "EXEC SQL SELECT a INTO :\nb FROM c;",
       "EXEC SQL SELECT a INTO :b\nFROM c;",
       {1, 24, "`:`"},
       {1, 24, "`:b`"}},
      {"an SQL statement's line",
       "EXEC SQL COMMIT\n  WORK;",
       "EXEC SQL COMMIT WORK;",
       {2, 3, "(a line break)"},
       {1, 17, "`WORK;`"}},
      {"a token lost at the end", "a;", "a", {1, 2, "`;`"}, {1, 2, "(the end of the text)"}},
  };
  for (const Changed& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      verify::Difference d;
      ASSERT_FALSE(same(c.source, c.output, &d, bytewise));
      EXPECT_EQ(d.source.line, c.at_source.line);
      EXPECT_EQ(d.source.column, c.at_source.column);
      EXPECT_EQ(d.source.token, c.at_source.token);
      EXPECT_EQ(d.output.line, c.at_output.line);
      EXPECT_EQ(d.output.column, c.at_output.column);
      EXPECT_EQ(d.output.token, c.at_output.token);
    }
  }
}

// A line that both sides hold alike is taken whole only when it leaves
// the lexer as it found it; the line after it in each case tells whether
// the state it leaves was read right. The first line of each text is
// lexed on its own, before the other side comes: a line before it lets the
// line that matters be taken whole.
TEST(Comparison, LinesHeldAlikeLeaveWhatTheyOpen) {
  const std::vector<Moved> pass = {
      {"blanks at line ends", "a;  \nb;\t\r\n", "a;\nb;\n"},
      {"a comment begun on a line of code", "int x; /* a\n  b  c */\n", "int x; /* a\n * b c */\n"},
      {"a comment that a digit separator does not hide", "x = 1'000; /* c '\n\"a  b\" */\n",
       "x = 1'000; /* c '\n\"a b\" */\n"},
      {"a comment opened by a slash and a star", "x; /*/ y\n\"a  b\" */\n",
       "x; /*/ y\n\"a b\" */\n"},
      {"a line comment continued", "x; // a \\\n\"p  q\"\ny;\n", "x; // a \\\n\"p q\"\ny;\n"},
  };
  for (const Moved& c : pass) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      verify::Difference d;
      EXPECT_TRUE(same("i;\n" + c.source, "i;\n" + c.output, &d, bytewise)) << verify::describe(d);
    }
  }
  const std::vector<Moved> fail = {
      {"a raw string", "s = R\"(a\n b  c)\";\n", "s = R\"(a\n b c)\";\n"},
      {"a text block", "s = \"\"\"\n  a  b\n  \"\"\";\n", "s = \"\"\"\n  a b\n  \"\"\";\n"},
      {"a string continued", "s = \"a\\\n b  c\";\n", "s = \"a\\\n b c\";\n"},
      {"a string that holds a comment's opener", "s = \"/*\";\nt = \"a  b\";\n",
       "s = \"/*\";\nt = \"a b\";\n"},
      {"a comment that ends on a line", "/* a\n b */ s = 1;\nt = \"p  q\";\n",
       "/* a\n b */ s = 1;\nt = \"p q\";\n"},
      {"an SQL statement's lines", "EXEC SQL SELECT a\n  INTO :b\n FROM t;\n",
       "EXEC SQL SELECT a\n  INTO :b FROM t;\n"},
  };
  for (const Moved& c : fail) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true})
      EXPECT_FALSE(same("i;\n" + c.source, "i;\n" + c.output, nullptr, bytewise));
  }
}

// A comment of many lines is one token; it is compared, and dropped, as
// it comes, and a word lost deep inside it is still found.
TEST(Comparison, LongTokensPassInPiecesAndFailWhereTheyDiffer) {
  std::string source = "/*\n", moved = "/*\n";
  for (int k = 0; k < 100000; ++k) {
    source += "   text " + std::to_string(k) + "\n";
    moved += " *    text " + std::to_string(k) + "\n";
  }
  source += "*/ x;";
  moved += " */ x;";
  EXPECT_TRUE(same(source, moved, nullptr, false));
  std::string lost = moved;
  lost.erase(lost.find("text 77777"), 5);
  verify::Difference d;
  ASSERT_FALSE(same(source, lost, &d, false));
  EXPECT_EQ(d.source.line, 1u);
  EXPECT_EQ(d.source.column, 1u);
  // The lines that both held alike are shown as "...".
  EXPECT_EQ(d.source.token.substr(0, 21), "`/*...text77777text77") << d.source.token;
  EXPECT_EQ(d.output.token.substr(0, 21), "`/*...77777text77778t") << d.output.token;
}

TEST(Comparison, DescribesBothSides) {
  verify::Difference d;
  ASSERT_FALSE(same("f(a,\n  b);", "f(a,\n  c);", &d, false));
  EXPECT_EQ(verify::describe(d),
            "the source has line 2, column 3, `b`; the formatted text has line 2, column 3, `c`");
}

// Real code against its own formatted text, fed in pieces of odd sizes as
// a reader and a writer hand them on.
void expect_pass(const std::vector<fs::path>& files) {
  test::Findings bad;
  test::parallel_for(files.size(), [&](std::size_t i) {
    const std::string text = test::read_file(files[i]);
    Result f = format(text);
    if (f.status != Status::ok) return;
    verify::Comparison c;
    std::size_t in = 0, out = 0;
    while (in < text.size() || out < f.text.size()) {
      const std::size_t a = std::min<std::size_t>(7919, text.size() - in);
      c.feed_source(text.data() + in, a);
      in += a;
      const std::size_t b = std::min<std::size_t>(4099, f.text.size() - out);
      c.feed_output(f.text.data() + out, b);
      out += b;
    }
    if (!c.finish()) bad.add(i, files[i].string() + ": " + verify::describe(c.difference()));
  });
  EXPECT_EQ(bad.size(), 0u) << bad.list();
}

TEST(Comparison, RealCodePassesAgainstItsFormattedText) {
  std::vector<fs::path> files =
      test::files_under(ONDREL_SOURCE_DIR "/examples",
                        [](const fs::path& p) { return p.parent_path().filename() != "expected"; });
  if (fs::is_directory("/usr/include")) {
    for (const fs::path& p :
         test::every(test::files_under(
                         "/usr/include",
                         [](const fs::path& p) {
                           return test::has_extension(p, {".h", ".hpp"}) || p.extension().empty();
                         }),
                     test::kSanitized ? 40 : 10))
      files.push_back(p);
  }
  expect_pass(files);
}

// One byte of a token changed anywhere in a real file's formatted text is
// found, wherever the comparison takes lines or runs of code as a whole.
TEST(Comparison, AnyChangedByteOfRealCodeIsFound) {
  std::vector<fs::path> files =
      test::files_under(ONDREL_SOURCE_DIR "/examples",
                        [](const fs::path& p) { return p.parent_path().filename() != "expected"; });
  if (fs::is_directory("/usr/include")) {
    for (const fs::path& p :
         test::every(test::files_under("/usr/include",
                                       [](const fs::path& p) { return p.extension() == ".h"; }),
                     test::kSanitized ? 200 : 50))
      files.push_back(p);
  }
  test::Findings missed;
  test::parallel_for(files.size(), [&](std::size_t i) {
    const std::string text = test::read_file(files[i]);
    Result f = format(text);
    if (f.status != Status::ok || f.text.empty()) return;
    std::mt19937 rng(static_cast<unsigned>(i));
    for (int k = 0; k < 5; ++k) {
      std::size_t at = rng() % f.text.size();
      while (at < f.text.size() && std::isspace(static_cast<unsigned char>(f.text[at]))) ++at;
      if (at == f.text.size()) continue;
      std::string changed = f.text;
      changed[at] = changed[at] == 'Z' ? 'Y' : 'Z';
      if (same(text, changed, nullptr, false))
        missed.add(i, files[i].string() + ": byte " + std::to_string(at));
    }
  });
  EXPECT_EQ(missed.size(), 0u) << missed.list();
}

// Pro*C of many shapes: statements, PL/SQL blocks, declare sections,
// quotes and comments in SQL, some cut by the end of the text.
TEST(Comparison, GeneratedProCPassesAgainstItsFormattedText) {
  std::mt19937 rng(20241224);
  test::Findings bad;
  for (int k = 0; k < (test::kSanitized ? 300 : 3000); ++k) {
    fuzz::ProcGenerator generator([&] { return static_cast<unsigned>(rng()); });
    const std::string text = generator.program();
    Result f = format(text);
    if (f.status != Status::ok) continue;
    if (!same(text, f.text, nullptr, false)) bad.add(k, text);
  }
  EXPECT_EQ(bad.size(), 0u) << bad.list(2);
}

TEST(Comparison, JdkSourcesPassAgainstTheirFormattedText) {
  test::TempDir dir;
  const std::string why = test::unpack_jdk_sources(dir.path());
  if (!why.empty()) GTEST_SKIP() << why;
  expect_pass(test::every(test::java_files_under(dir.path()), test::kSanitized ? 80 : 20));
}

// Texts made of many files back to back, each formatted on its own, with
// the places where the files meet on both sides: where a formatter would
// tell that both stand at the same line start.
struct Joined {
  std::string source, output;
  std::vector<std::pair<std::size_t, std::size_t>> meets;  // source, output
};

Joined join(const std::vector<std::string>& texts) {
  Joined j;
  for (const std::string& text : texts) {
    Result f = format(text);
    if (f.status != Status::ok) continue;
    j.source += text;
    j.output += f.text;
    j.meets.emplace_back(j.source.size(), j.output.size());
  }
  return j;
}

// The source as a reader hands it on, ahead of the output, and the output
// in pieces, with a hint wherever `hints` puts one.
bool pipelined(const Joined& j, const std::string& output,
               const std::vector<std::pair<std::size_t, std::size_t>>& hints, int threads,
               verify::Difference& d, std::uint64_t& alone) {
  verify::Pipelined p(threads);
  std::size_t in = 0, out = 0, hint = 0;
  while (out < output.size()) {
    while (in < j.source.size() && in < out + (1u << 20)) {
      const std::size_t n = std::min<std::size_t>(1u << 20, j.source.size() - in);
      p.lend_source(j.source.data() + in, n);
      in += n;
    }
    std::size_t n = std::min<std::size_t>(40000, output.size() - out);
    if (hint < hints.size()) n = std::min(n, hints[hint].second - out);
    p.feed_output(output.data() + out, n);
    out += n;
    for (; hint < hints.size() && hints[hint].second <= out; ++hint) {
      if (hints[hint].second == out) p.align(hints[hint].first);
    }
  }
  if (in < j.source.size()) p.lend_source(j.source.data() + in, j.source.size() - in);
  const bool ok = p.finish();
  d = p.difference();
  alone = p.parts_alone();
  return ok;
}

// Parts compared at once give the verdict and the difference of one
// comparison over the whole texts: with true hints, with false ones among
// them (a hint in the middle of a line, a comment or a token), and with
// none; on real headers and on Pro*C whose statements may be left open at
// the end of a file, where a part cannot be told alone.
TEST(Pipelined, GivesTheVerdictOfOneComparison) {
  std::vector<std::string> texts;
  if (fs::is_directory("/usr/include")) {
    for (const fs::path& p :
         test::every(test::files_under("/usr/include",
                                       [](const fs::path& p) { return p.extension() == ".h"; }),
                     test::kSanitized ? 40 : 15))
      texts.push_back(test::read_file(p));
  }
  std::mt19937 rng(20261225);
  std::vector<std::string> proc;
  for (int k = 0; k < 2000; ++k) {
    fuzz::ProcGenerator generator([&] { return static_cast<unsigned>(rng()); });
    proc.push_back(generator.program());
  }
  const Joined joined[] = {join(texts), join(proc)};
  for (const Joined& j : joined) {
    ASSERT_GT(j.source.size(), 3 * verify::Pipelined::kPartFrom);
    // A token changed in the middle of the output, and one near its end.
    std::vector<std::string> outputs = {j.output};
    for (std::size_t at : {j.output.size() / 2, j.output.size() - 100}) {
      while (!std::isalpha(static_cast<unsigned char>(j.output[at]))) ++at;
      std::string changed = j.output;
      changed[at] = changed[at] == 'Z' ? 'Y' : 'Z';
      outputs.push_back(changed);
    }
    auto by_output = [](const auto& a, const auto& b) { return a.second < b.second; };
    auto wrong = j.meets;
    for (auto& [s, o] : wrong) {
      s = std::min(j.source.size(), s + rng() % 64);
      o = std::min(j.output.size(), o + rng() % 64);
    }
    std::sort(wrong.begin(), wrong.end(), by_output);
    auto mixed = j.meets;
    for (std::size_t k = 0; k < mixed.size(); k += 7) mixed[k] = wrong[k];
    std::sort(mixed.begin(), mixed.end(), by_output);
    const std::vector<std::pair<std::size_t, std::size_t>> none;
    const std::vector<std::pair<std::size_t, std::size_t>>* hints[] = {&j.meets, &mixed, &wrong,
                                                                       &none};
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      verify::Difference expected;
      const bool same_whole = same(j.source, outputs[k], &expected, false);
      if (&j == &joined[0]) EXPECT_EQ(same_whole, k == 0);
      for (std::size_t h = 0; h < std::size(hints); ++h) {
        for (int threads : {1, 3}) {
          SCOPED_TRACE("text " + std::to_string(&j - joined) + ", output " + std::to_string(k) +
                       ", hints " + std::to_string(h) + ", threads " + std::to_string(threads));
          verify::Difference d;
          std::uint64_t alone = 0;
          ASSERT_EQ(pipelined(j, outputs[k], *hints[h], threads, d, alone), same_whole);
          if (!same_whole) EXPECT_EQ(verify::describe(d), verify::describe(expected));
          if (h == 0 && threads > 1) EXPECT_GT(alone, 0u);
          if (h == 3) EXPECT_EQ(alone, 0u);
        }
      }
    }
  }
}

// A hint may fall where a token, a directive or a statement is open on
// both sides, each part the same on its own: the parts then go on through
// one comparison, which finds the difference.
TEST(Pipelined, TakesAPartAloneOnlyWhereBothSidesRest) {
  struct Case {
    const char *name, *source, *output;  // "|" where the hint falls
  } cases[] = {
      {"a literal's inner blank", "s = \"a |b\";\n", "s = \"a  |b\";\n"},
      {"a directive cut in two", "#define X a |b\n", "#define X a |\nb\n"},
      {"a statement cut in two", "EXEC SQL SELECT a |INTO :b FROM t;\n",
       "EXEC SQL SELECT a |\n\n INTO :b FROM t;\n"},
      {"a line joined with the next", "int x = a\\\n|b;\n", "int x = a\\\n| b;\n"},
      {"a comment cut in two, a word of it changed", "/* ab|c d */\n", "/* aX|c d */\n"},
  };
  std::string pad;
  for (int k = 0; pad.size() < verify::Pipelined::kPartFrom + 4096; ++k)
    pad += "int p" + std::to_string(k) + ";\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Joined j;
    const std::string source = c.source, output = c.output;
    const std::size_t s = source.find('|'), o = output.find('|');
    j.source = pad + source.substr(0, s) + source.substr(s + 1) + pad;
    j.output = pad + output.substr(0, o) + output.substr(o + 1) + pad;
    verify::Difference expected, d;
    ASSERT_FALSE(same(j.source, j.output, &expected, false));
    std::uint64_t alone = 0;
    EXPECT_FALSE(pipelined(j, j.output, {{pad.size() + s, pad.size() + o}}, 2, d, alone));
    EXPECT_EQ(verify::describe(d), verify::describe(expected));
  }
}

// ondrel-tree with a formatter that turns every "~" into "-".
std::string tampering_program() {
  return "'" + (fs::path(ONDREL_BIN).parent_path() / "tests" / "ondrel-tree-tampering").string() +
         "'";
}

test::TreeRun run_tampering(const fs::path& dir, const std::string& args) {
  test::TempDir streams;
  const fs::path out = streams / "out", err = streams / "err";
  std::string cmd = "cd '" + dir.string() + "' && " + tampering_program() + " " + args + " >'" +
                    out.string() + "' 2>'" + err.string() + "'";
  test::TreeRun r;
  int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = test::read_file(out);
  r.err = test::read_file(err);
  return r;
}

const std::string kBroken = "int f(int x) {\nreturn ~x;\n}\n";
const std::string kFine = "int g() {\nreturn 1;\n}\n";
const std::string kFault =
    "a.c: left as it was: its formatted text would not hold the same program: the source has "
    "line 2, column 8, `~`; the formatted text has line 2, column 12, `-`\n"
    "  This is a fault of ondrel-tree; please report it, with this file.\n";

TEST(TreeVerify, InPlaceLeavesTheFileAndItsBackupAndFormatsTheOthers) {
  test::TempDir dir;
  test::make_tree(dir.path(), {{"a.c", kBroken}, {"a.bak", "older backup\n"}, {"b.c", kFine}});
  test::TreeRun r = run_tampering(dir.path(), "-q -j 2 .");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(kFault), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 files: 1 changed, 0 unchanged, 1 failed"), std::string::npos) << r.err;
  const std::map<std::string, std::string> want = {
      {"a.c", kBroken},
      {"a.bak", "older backup\n"},
      {"b.c", "int g() {\n    return 1;\n}\n"},
      {"b.bak", kFine},
  };
  EXPECT_EQ(test::read_tree(dir.path()), want);
}

TEST(TreeVerify, CheckAndDiffReportTheFileAndShowOnlyTheOthers) {
  test::TempDir dir;
  test::make_tree(dir.path(), {{"a.c", kBroken}, {"b.c", kFine}});
  test::TreeRun check = run_tampering(dir.path(), "--check .");
  EXPECT_EQ(check.status, 2) << check.err;
  EXPECT_EQ(check.out, "./b.c\n");
  EXPECT_NE(check.err.find("./" + kFault), std::string::npos) << check.err;

  test::TreeRun diff = run_tampering(dir.path(), "--diff .");
  EXPECT_EQ(diff.status, 2) << diff.err;
  EXPECT_EQ(diff.out,
            "--- a/b.c\n+++ b/b.c\n@@ -1,3 +1,3 @@\n int g() {\n-return 1;\n+    return 1;\n }\n");
  EXPECT_NE(diff.err.find("./" + kFault), std::string::npos) << diff.err;
  const std::map<std::string, std::string> want = {{"a.c", kBroken}, {"b.c", kFine}};
  EXPECT_EQ(test::read_tree(dir.path()), want);
}

// Every way of naming lines, and standard input, goes through the same
// check: a.c's changed line holds the "~" that the formatter turns, b.c's
// does not. The ranges are a.c's and b.c's added third lines; only a range
// that takes a.c's "~" writes it changed, so only then does a.c fail.
TEST(TreeVerify, LineRangesAndStandardInputAreCheckedOnTheTextTheyWrite) {
  if (test::on_windows()) GTEST_SKIP() << "git runs on the Unix side only";
  if (!test::have("git")) GTEST_SKIP() << "git is missing";
  const std::string a = "int f(int x) {\nreturn x;\nreturn ~x;\n}\n";
  const std::string b = "int g() {\nreturn 1;\nreturn 2;\n}\n";
  const std::string b_formatted = "int g() {\nreturn 1;\n    return 2;\n}\n";
  const std::string b_diff =
      "--- a/b.c\n+++ b/b.c\n@@ -1,4 +1,4 @@\n int g() {\n return 1;\n-return 2;\n+    return 2;\n"
      " }\n";
  const std::string fault =
      "left as it was: its formatted text would not hold the same program: the source has "
      "line 3, column 8, `~`; the formatted text has line 3, column 12, `-`\n"
      "  This is a fault of ondrel-tree; please report it, with this file.\n";
  const std::string stdin_fault =
      "-: nothing written: its formatted text would not hold the same program: the source has "
      "line 3, column 8, `~`; the formatted text has line 3, column 12, `-`\n"
      "  This is a fault of ondrel-tree; please report it, with this file.\n";
  const std::string input_diff =
      "--- a/a.c\n+++ b/a.c\n@@ -2,0 +3 @@\n+return ~x;\n"
      "--- a/b.c\n+++ b/b.c\n@@ -2,0 +3 @@\n+return 2;\n";
  struct Case {
    std::string args;
    int status;
    std::string out, a_after, b_after;
    bool a_fails;
  };
  const Case cases[] = {
      {"-q --no-backup --changed", 2, "", a, b_formatted, true},
      {"--changed --check", 2, "b.c\n", a, b, true},
      {"-q --changed --diff", 2, b_diff, a, b, true},
      {"-q --no-backup --diff-input in.diff", 2, "", a, b_formatted, true},
      {"-q --diff-input in.diff --diff", 2, b_diff, a, b, true},
      {"-q --no-backup --lines 3:3 a.c", 2, "", a, b, true},
      {"-q --lines 3 --diff a.c", 2, "", a, b, true},
      // The "~" lies outside the range: what is written keeps it.
      {"-q --no-backup --lines 2:2 a.c", 0, "", "int f(int x) {\n    return x;\nreturn ~x;\n}\n", b,
       false},
      {"- < a.c", 2, "", a, b, false},
      {"--check - < a.c", 2, "", a, b, false},
      {"--diff - < a.c", 2, "", a, b, false},
      {"--lines 3:3 - < a.c", 2, "", a, b, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::TempDir repo;
    test::make_tree(repo.path(), {{"a.c", "int f(int x) {\nreturn x;\n}\n"},
                                  {"b.c", "int g() {\nreturn 1;\n}\n"}});
    ASSERT_EQ(std::system(("cd '" + repo.path().string() +
                           "' && git init -q . && git add -A && git -c user.name=t -c "
                           "user.email=t@t -c commit.gpgsign=false commit -q -m files")
                              .c_str()),
              0);
    test::make_tree(repo.path(), {{"a.c", a}, {"b.c", b}});
    test::write_file(repo / "in.diff", input_diff);
    test::TreeRun r = run_tampering(repo.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.args.find(" - <") != std::string::npos || c.args.rfind("- <", 0) == 0) {
      EXPECT_EQ(r.err, stdin_fault);
    } else if (c.a_fails) {
      EXPECT_NE(r.err.find("a.c: " + fault), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("fault"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test::read_file(repo / "a.c"), c.a_after);
    EXPECT_EQ(test::read_file(repo / "b.c"), c.b_after);
    EXPECT_FALSE(fs::exists(repo / "a.bak"));
  }
}

// A file of 4 MiB or more is compared on threads of its own where there
// are four processors, and one over 8 MiB in parts where the formatter runs
// on several: the fault deep inside it is found and told as in a small
// file, and the small file beside it is formatted.
TEST(TreeVerify, ALargeFileIsReportedAsASmallOne) {
  std::string big;
  for (int k = 0; big.size() < (5u << 20); ++k)
    big += "int f" + std::to_string(k) + "() {\nreturn 1;\n}\n";
  const std::size_t lines = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
  big += "int g(int x) {\nreturn ~x;\n}\n";
  for (int k = 0; big.size() < (9u << 20); ++k)
    big += "int h" + std::to_string(k) + "() {\nreturn 1;\n}\n";
  test::TempDir dir;
  test::make_tree(dir.path(), {{"a.c", big}, {"b.c", kFine}});
  for (const char* args : {"-q --no-backup .", "--check ."}) {
    SCOPED_TRACE(args);
    test::TreeRun r = run_tampering(dir.path(), args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(
        r.err.find("./a.c: left as it was: its formatted text would not hold the same "
                   "program: the source has line " +
                   std::to_string(lines + 2) + ", column 8, `~`; the formatted text has line " +
                   std::to_string(lines + 2) + ", column 12, `-`\n"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(test::read_file(dir / "a.c") == big);
  }
  EXPECT_EQ(test::read_file(dir / "b.c"), "int g() {\n    return 1;\n}\n");
}

TEST(TreeVerify, NoVerifyWritesWhatTheFormatterMade) {
  test::TempDir dir;
  test::make_tree(dir.path(), {{"a.c", kBroken}});
  test::TreeRun r = run_tampering(dir.path(), "-q --no-verify --no-backup a.c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_file(dir.path() / "a.c"), "int f(int x) {\n    return -x;\n}\n");
}

}  // namespace
}  // namespace ondrel
