// Formatting on several threads gives the output of one pass, byte for
// byte, whatever the chunks' guessed states: real code, the Pro*C examples,
// the fuzz seeds, and inputs built so that every guess is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../bench/corpus.h"
#include "engine/format.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// A source that hands out its text in blocks of one size, as a file does,
// and fails after `good` blocks when that is given; `lasting` where its
// blocks may be read after the next one is handed out, as text in memory.
class BlockSource final : public Source {
 public:
  BlockSource(std::string_view text, std::size_t block, int good = -1, bool lasting = false)
      : text_(text), block_(block), good_(good), lasting_(lasting) {}
  bool lasting() const override { return lasting_; }
  bool next(const unsigned char*& data, std::size_t& size) override {
    if (good_ == 0) return false;
    if (good_ > 0) --good_;
    size = std::min(block_, text_.size());
    data = reinterpret_cast<const unsigned char*>(text_.data());
    text_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t block_;
  int good_;
  bool lasting_;
};

struct SplitRun {
  Status status;
  std::string text;
  std::string report;
  ParallelCount count;
  std::uint64_t literal_at = 0;
};

SplitRun run_split(const std::string& input, int threads, std::size_t chunk, const Settings& s = {},
                   bool lasting = false) {
  SplitRun r;
  BlockSource in(input, 100000, -1, lasting);
  StringSink out(r.text);
  r.status = format_stream(in, out, s, r.report, nullptr, Parallel{threads, chunk}, &r.count,
                           &r.literal_at);
  return r;
}

// The same output, status and report as one pass, for each number of
// threads and chunk size; the share of chunks formatted again, per input.
void same_as_one_pass(const std::string& name, const std::string& input,
                      const std::vector<std::size_t>& chunks, const Settings& s = {}) {
  SCOPED_TRACE(name);
  const Result want = format(input, s);
  for (int threads : {1, 2, 3, 8, 16}) {
    for (std::size_t chunk : chunks) {
      // Chunks read where the input lies, but those over a block's end, on
      // two of the counts; copied on the others.
      const bool lasting = threads == 2 || threads == 8;
      SCOPED_TRACE(testing::Message() << threads << " threads, chunks of " << chunk
                                      << (lasting ? ", in place" : ", copied"));
      SplitRun got = run_split(input, threads, chunk, s, lasting);
      ASSERT_EQ(got.status, want.status);
      ASSERT_EQ(got.report, want.report);
      ASSERT_EQ(got.literal_at, want.literal_at);
      // A file with a literal left open is left as it was: what was
      // written of it before is thrown away, however much it is.
      if (want.status == Status::open_literal) continue;
      ASSERT_EQ(got.text.size(), want.text.size());
      ASSERT_TRUE(got.text == want.text) << "the output differs";
    }
  }
}

TEST(Parallel, RealCodeComesOutAsInOnePass) {
  std::string c = bench::c_corpus(3 << 20);
  ASSERT_GT(c.size(), 1000000u) << "the headers under /usr/include are missing";
  same_as_one_pass("headers", c, {4096, 65536});
  same_as_one_pass("headers, tabs of 8", c, {20000}, Settings{8, true, false});
  same_as_one_pass("C++ headers", bench::cxx_corpus(1 << 20), {4096, 65536});
  std::string java = bench::java_corpus(2 << 20);
  if (!java.empty()) same_as_one_pass("the JDK", java, {4096, 65536});
  same_as_one_pass("Pro*C", bench::proc_corpus(ONDREL_SOURCE_DIR "/examples", 1 << 20),
                   {4096, 65536});
}

TEST(Parallel, TheFuzzSeedsComeOutAsInOnePass) {
  std::string all;
  for (const fs::path& p : bench::files_under(ONDREL_SOURCE_DIR "/fuzz/seeds", {".c", ".cpp", ""}))
    all += bench::slurp(p);
  for (const fs::path& p : bench::files_under(ONDREL_SOURCE_DIR "/fuzz/regressions", {""}))
    all += bench::slurp(p);
  ASSERT_FALSE(all.empty());
  // Cut nearly everywhere: every line start may begin a chunk.
  same_as_one_pass("the seeds, once", all, {64, 200, 1000});
  same_as_one_pass("the seeds, many times", bench::grow_to(all, 200000), {64, 4096});
}

// Every chunk begins where the state that its line's kind suggests is the
// wrong one: lines alike at the top level and deep inside braces, if heads
// without braces, open comments, literals, directives and for headers that
// run over chunk ends, and a literal too long at the end; and braces,
// parentheses, "?" and ":" that the count of what each chunk leaves open
// takes wrongly or not at all: branches of an #if that open a brace each,
// and those in literals, directives and for headers.
TEST(Parallel, InputsThatMakeEveryGuessWrongComeOutAsInOnePass) {
  std::string deep, open, heads, counts;
  for (int k = 0; k < 1500; ++k) {
    std::string name = "v" + std::to_string(k);
    // The same line, x = 1;, after a ";" at the top level, and six braces down.
    deep += k % 2 ? "int " + name + " = 1;\nx = 1;\n" : "void f() { { { { { {\nx = 1;\n";
    if (k % 2 == 0 && k % 10 != 0) deep += "} } } } } }\n";
    open += "/* a comment\nint " + name +
            ";\nthat goes on */\nchar *s = \"a\\\nint b;\\\n\";\n"
            "#define M(a) \\\nint " +
            name +
            ";\\\n\n"
            "for (i = 0;\ni < n;\n++i)\nint y;\n";
    heads += "if (a)\nint " + name +
             ";\nelse if (b)\nwhile (c)\nint z;\n"
             "EXEC SQL SELECT a\nINTO :b\nFROM c;\n";
    counts += "#if A\nstruct " + name +
              " {\n#else\nstruct t {\n#endif\n"
              "int a = c ? 1 : 2;\n"
              "const char *r = R\"x({ ( ? )\" )x\";\n"
              "char q = '{', p = ')';\n"
              "int n = 1'000;\n"
              "#define OPEN { (\n"
              "String t = \"\"\"\n{ ( ?\n\"\"\";\n"
              "for (i = c ? 1 : 2; i < n; ++i) { x = d ? e\n: f; }\n"
              "p = c ? d;\n";
    if (k % 3 == 0) counts += "};\n";
    if (k % 7 == 0) counts += "x = (y;\n";
  }
  // An else reads the if snapshot of its depth: of an if whose braces a
  // chunk begins inside, or one left over from an earlier block at that
  // depth (as in g), or past the ifs written (as in h). The flag of the
  // last if, left set by the braces of an if or held by a brace, is read
  // where ifs are open at its depth, and not otherwise (as in i).
  std::string ifs;
  for (int k = 0; k < 600; ++k) {
    std::string n = std::to_string(k);
    std::string open(k % 4, '{');
    std::string close(k % 4, '}');
    ifs += "void f" + n + "() {\n" + open + "\nwhile (x)\nfor (;;)\nif (a) {\nint q" + n +
           ";\nq = 1;\n} else {\nint r;\n}\n" + close + "\n}\n";
    ifs += "void e" + n + "() {\nwhile (x)\nwhile (y)\nif (a) b;\n}\n";
    ifs += "void g" + n + "() {\nelse c;\n}\n";
    ifs += "void h" + n + "() {\nif (a) if (b)\nelse d;\n}\n";
    ifs += "void i" + n + "() {\nif (a) {\nb;\n}\nc;\n{\nif (d) if (e) {\nf;\n}\ng;\nelse h;\n}\n" +
           "if (j) if (k) {\nl;\n}\nm;\nelse n;\nwhile (x) {\nif (a) {\n}\n}\nelse o;\n}\n";
    ifs += "void j" + n + "() {\nif (a)\nif (b)\nif (c) {\np;\np;\n}\nq;\nelse r;\nelse s;\n}\n";
  }
  // A "?" left open, as by a wildcard, turns the colon of a case label
  // into that of a conditional expression; a run that knows nothing of it
  // takes a guess at its first colon, which must hold back to its start.
  std::string question;
  for (int k = 0; k < 1500; ++k) {
    question += k % 3 ? "List<?> w" + std::to_string(k) + ";\n" : "int v = a ? b : c;\n";
    for (int j = 0; j < k % 5; ++j) question += "int u" + std::to_string(j) + ";\n";
    question += "switch (x) {\ncase " + std::to_string(k) + ":\ny = 1;\nbreak;\n}\n";
  }
  same_as_one_pass("an open \"?\"", question, {64, 100, 3000});
  same_as_one_pass("levels", deep, {100, 3000});
  same_as_one_pass("if snapshots", ifs, {100, 3000});
  same_as_one_pass("open constructs", open, {100, 3000});
  same_as_one_pass("heads without braces and SQL", heads, {100, 3000});
  same_as_one_pass("what is left open, counted wrongly", counts, {100, 3000});
  std::string too_long = deep + "char *s = \"" + std::string(400, 'x') + "\";\n" + open;
  same_as_one_pass("a literal too long", too_long, {100, 3000});
}

// ondrel-tree's output settings: blanks at line ends dropped, the file's
// own line ends, literals of any length and the offset of one left open.
TEST(Parallel, TheTreeSettingsComeOutAsInOnePass) {
  Settings tree;
  tree.trim_blanks = tree.own_line_ends = tree.any_length = true;
  Settings tree_crlf = tree;
  tree_crlf.crlf = true;
  const std::string c = bench::c_corpus(1 << 20);
  // Blanks and tabs at line ends in code, comments and literals, carriage
  // returns alone and before line ends, and literals longer than a line.
  std::string blanks, crlf;
  std::size_t k = 0;
  for (char ch : c) {
    if (ch == '\n') {
      ++k;
      blanks += k % 3 == 0 ? " \t \n" : k % 7 == 0 ? "\t\n" : "\n";
      crlf += k % 11 == 0 ? "\r\r\n" : "\r\n";
    } else {
      blanks += ch;
      crlf += ch;
    }
  }
  std::string data;
  for (int n = 0; n < 1500; ++n) {
    data += "char *s" + std::to_string(n) + " = \"" + std::string(300 + n % 50, 'x') +
            "\";\nchar *t = \"a  \\\n   b\r\n\";\n/* a comment   \n   */  \nint x;   \n";
  }
  for (const Settings& s : {tree, tree_crlf}) {
    SCOPED_TRACE(s.crlf ? "platform line ends CR LF" : "platform line ends LF");
    same_as_one_pass("headers", c, {4096, 65536}, s);
    same_as_one_pass("blanks at line ends", blanks, {4096, 65536}, s);
    same_as_one_pass("CR LF line ends", crlf, {4096, 65536}, s);
    same_as_one_pass("long literals and data", data, {200, 4096}, s);
  }
  // A literal left open far into the input: the offset of its quote is the
  // one pass's, wherever the chunks are cut.
  same_as_one_pass("a literal left open", blanks + "char *s = \"abc\nint x;\n" + crlf,
                   {4096, 65536}, tree);
  const Result open = format(blanks + "char *s = \"abc\nint x;\n", tree);
  EXPECT_EQ(open.status, Status::open_literal);
  EXPECT_EQ(open.literal_at, blanks.size() + 10);
}

// A failed read ends the run as one pass ends it, with the text read
// before the failure formatted.
TEST(Parallel, AFailedReadEndsTheRunAsInOnePass) {
  const std::string input = bench::c_corpus(1 << 20);
  for (int good : {0, 1, 7, 20}) {
    SCOPED_TRACE(testing::Message() << good << " blocks read");
    std::string want, got, report;
    bool want_failed = false, got_failed = false;
    BlockSource one(input, 30000, good), split(input, 30000, good);
    StringSink a(want), b(got);
    Status s1 = format_stream(one, a, Settings{}, report, &want_failed);
    Status s2 = format_stream(split, b, Settings{}, report, &got_failed, Parallel{4, 4096});
    EXPECT_EQ(s1, s2);
    EXPECT_TRUE(want_failed);
    EXPECT_TRUE(got_failed);
    EXPECT_TRUE(got == want);
  }
}

TEST(Parallel, AnInputOfOneChunkIsOnePass) {
  SplitRun r = run_split("int main()\n{\nreturn 0;\n}\n", 8, 1 << 20);
  EXPECT_EQ(r.text, "int main()\n{\n    return 0;\n}\n");
  EXPECT_EQ(r.count.chunks, 0u);
}

}  // namespace
}  // namespace ondrel
