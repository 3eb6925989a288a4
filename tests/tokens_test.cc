// Formatting changes white space only: real C, C++ and Java text has the same
// tokens, as a compiler reads them, before and after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_tokens.h"
#include "engine/format.h"
#include "real_code.h"

namespace ondrel {
namespace {

using test::c_tokens;
using test::kDirectiveEnd;
namespace fs = std::filesystem;

// Checks the C-family lexer on hand-written cases first, then uses it as the measure for the
// formatter. The first tests compare token lists, language detection and difference reports with
// fixed answers. The later ones gather files from the system headers or the JDK and hand a sample
// to expect_same_tokens, which formats each text in memory and compares its tokens with those of
// the source. The files on disk are only read.
struct LexCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;
};

// The lexer itself, on the shapes the property depends on: a fault here
// would hide a change of the formatter.
TEST(Lexer, TokensAsACompilerReadsThem) {
  // Stands in the token list where a directive's line ends. Without it "#define A 1\nA" and
  // "#define A 1 A" would give the same tokens, and a line break lost after a directive would go
  // unseen.
  const std::string E = kDirectiveEnd;
  // Expected tokens are values after splicing, not always source spelling: "a\\\nb" gives the one
  // token "ab", while a raw string keeps its backslash and line end.
  const LexCase cases[] = {
      {"comments and white space dropped", "a /* x */ b // y\n\tc", {"a", "b", "c"}},
      {"punctuators by longest match",
       "a+++b; x<<=2; p->*q; a<=>b; i>>>=1",
       {"a",   "++", "+", "b", ";",   "x", "<<=", "2", ";",    "p",
        "->*", "q",  ";", "a", "<=>", "b", ";",   "i", ">>>=", "1"}},
      {"a blank between two signs shows", "a + +b", {"a", "+", "+", "b"}},
      {"digit separators",
       "x = 1'000'000 + 0xFF'FFu;",
       {"x", "=", "1'000'000", "+", "0xFF'FFu", ";"}},
      {"pp-numbers", "1.5e+3f .5 0x1p-2", {"1.5e+3f", ".5", "0x1p-2"}},
      {"prefixed literals",
       "u8\"a\" u'b' U\"c\" L'd' u8'e'",
       {"u8\"a\"", "u'b'", "U\"c\"", "L'd'", "u8'e'"}},
      {"escapes inside literals",
       R"(s = "a\"b"; c = '\'';)",
       {"s", "=", R"("a\"b")", ";", "c", "=", R"('\'')", ";"}},
      {"a literal keeps its blanks", "\"a  b\"", {"\"a  b\""}},
      {"raw string byte for byte",
       "x = R\"d(a )\" \"\n  b)d\";",
       {"x", "=", "R\"d(a )\" \"\n  b)d\"", ";"}},
      {"raw string with prefix", "LR\"(x)\" u8R\"(y)\"", {"LR\"(x)\"", "u8R\"(y)\""}},
      {"raw string keeps a backslash at a line end", "R\"(a\\\n  b)\"", {"R\"(a\\\n  b)\""}},
      {"no raw string after an identifier", "FOOR\"(x)\"", {"FOOR", "\"(x)\""}},
      {"backslash and line end spliced",
       "int a\\\nb = 1;\ns = \"x\\\n  y\";",
       {"int", "ab", "=", "1", ";", "s", "=", "\"x  y\"", ";"}},
      {"blanks after the backslash spliced as well", "a\\  \nb", {"ab"}},
      {"a line comment goes on over a backslash", "a // x \\ \t\n b; \\\n c;\nd", {"a", "d"}},
      {"directive ends at its line end", "#define A 1\nA\n", {"#", "define", "A", "1", E, "A"}},
      {"directive goes on over a backslash",
       "#define A \\\n  1\nx",
       {"#", "define", "A", "1", E, "x"}},
      {"directive goes on over a block comment",
       "#define A /* x\n y */ 1\nx",
       {"#", "define", "A", "1", E, "x"}},
      {"directive at the end of the text", "# if X", {"#", "if", "X", E}},
      {"# inside a line is no directive", "a # b\nc", {"a", "#", "b", "c"}},
      {"an unpaired apostrophe is a token",
       "#error don't\nx",
       {"#", "error", "don", "'", "t", E, "x"}},
      {"CR LF is a line end", "#if A\r\nx\r\n", {"#", "if", "A", E, "x"}},
      {"a Java text block by its value: common indentation and blanks at line ends dropped",
       "s = \"\"\"\n    a \"q\"\n      b  \n\n    \"\"\";",
       {"s", "=", "\"\"\"\na \"q\"\n  b\n\n\"\"\"", ";"}},
      {"the closing quotes of a text block count for its indentation",
       "s = \"\"\"\n    a\n  \"\"\";",
       {"s", "=", "\"\"\"\n  a\n\"\"\"", ";"}},
      {"DOS end mark dropped", "a;\x1a\x1a", {"a", ";"}},
  };
  for (const LexCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const test::Token& t : c_tokens(c.text)) got.push_back(t.text);
    // Does not stop the loop, so one wrong case still lets the later ones run.
    EXPECT_EQ(got, c.tokens);
  }
}

TEST(Lexer, TellsOtherLanguagesApart) {
  // A "#" counts with blanks before or after it when a directive name follows; in the next text an
  // ordinary word follows it.
  EXPECT_TRUE(test::c_family_text("#define S(a) #a\n  # if X\n#endif\n"));
  EXPECT_FALSE(test::c_family_text("x = { # a comment of a build script\n"));
}

TEST(Lexer, DifferenceNamesTheTokenAndItsLine) {
  EXPECT_EQ(test::first_token_difference("a;\n  b + +c;\n", "a;\nb + +c;\n"), "");
  // Tokens are counted from 1: "a", ";" and "b" agree, so the first difference is token 4, where
  // "+" meets "++".
  EXPECT_EQ(test::first_token_difference("a;\nb + +c;\n", "a;\nb ++c;\n"),
            "token 4, source line 2: `a` `;` `b` >>`+`<< `+` `c` `;` \n"
            "    formatted line 2: `a` `;` `b` >>`++`<< `c` `;` ");
}

// Formats every file and compares its tokens. Left out: a file the
// formatter refuses (a literal too long), and one of another language, where
// a line break after a "{" can turn a "#" into a directive. Lists each file
// that differs.
void expect_same_tokens(const std::vector<fs::path>& files, const fs::path& top,
                        const std::string& what) {
  test::Findings differ;
  // Atomic because the loop body below may run on several threads at once.
  std::atomic<std::size_t> formatted{0}, other{0};
  test::parallel_for(files.size(), [&](std::size_t i) {
    const std::string source = test::read_file(files[i]);
    // Tested before formatting, so a file of another language adds to `other` only.
    if (!test::c_family_text(source)) {
      ++other;
      return;
    }
    Result r = format(source);
    // A refused file adds to neither counter, so the two together can be less than the number of
    // files.
    if (r.status != Status::ok) return;
    ++formatted;
    std::string diff = test::first_token_difference(source, r.text);
    if (!diff.empty()) differ.add(i, fs::relative(files[i], top).string() + ": " + diff);
  });
  // Guards against an empty pass: if every file were refused or left out, no difference could be
  // found and the next check would hold.
  EXPECT_GT(formatted.load(), 0u);
  // One check after the loop, so a single failure lists all differing files together.
  EXPECT_EQ(differ.size(), 0u) << differ.size() << " of " << formatted << " formatted files of "
                               << what << " have other tokens after formatting (" << other
                               << " files of other languages left out):\n"
                               << differ.list();
}

TEST(NoTokenChanges, SystemHeaders) {
  const fs::path top = "/usr/include";
  if (!fs::is_directory(top)) GTEST_SKIP() << "no " << top << " here";
  // Takes every name, since C++ standard headers have no extension; files of other languages drop
  // out later by their text.
  std::vector<fs::path> files = test::files_under(top, [](const fs::path&) { return true; });
  expect_same_tokens(test::sample(files), top, top.string());
}

TEST(NoTokenChanges, JdkSources) {
  // Must outlive the comparison, which reads the unpacked files from it.
  test::TempDir dir;
  const std::string why = test::unpack_jdk_sources(dir.path());
  // An empty text means the sources were unpacked; otherwise it is the reason shown for the skip.
  if (!why.empty()) GTEST_SKIP() << why;
  std::vector<fs::path> files = test::java_files_under(dir.path());
  expect_same_tokens(test::sample(files), dir.path(), "the JDK sources");
}

}  // namespace
}  // namespace ondrel
