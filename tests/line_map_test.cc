// The line map stage on its own: the groups that the formatter's marks cut
// the text into, over blocks of any size; the diff made from them; ranges.
#include "tree/line_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"
#include "io/line_marks.h"
#include "tree/map_diff.h"
#include "tree/ranges.h"

namespace ondrel::tree {
namespace {

// Hands out the text `size` bytes at a time from one buffer that it
// overwrites, as the file reader reuses its blocks.
class SmallBlocks final : public Source {
 public:
  SmallBlocks(std::string text, std::size_t size) : text_(std::move(text)), size_(size) {}
  // The end of the text is a call that returns true with a size of 0, since at_ then equals the
  // text's length and the minimum is 0. A pointer kept from an earlier call sees the bytes of the
  // later block.
  bool next(const unsigned char*& data, std::size_t& size) override {
    std::size_t n = std::min(size_, text_.size() - at_);
    buf_.assign(text_, at_, n);
    // One zero byte follows the block without being counted in `size`, so the buffer is never
    // empty and `data` points at a real byte even at the end.
    buf_.resize(n + 1, '\0');
    at_ += n;
    data = reinterpret_cast<const unsigned char*>(buf_.data());
    size = n;
    return true;
  }

 private:
  std::string text_, buf_;
  std::size_t size_, at_ = 0;
};

// The groups as "1,2-4,5", and all their bytes.
class Recorder final : public GroupUser {
 public:
  bool group(const Group& g) override {
    if (!shape.empty()) shape += ",";
    shape += std::to_string(g.first);
    // A group of several lines is written with its last line included: first 2 with 3 lines gives
    // "2-4".
    if (g.lines > 1) shape += "-" + std::to_string(g.first + g.lines - 1);
    in += g.input;
    out += g.output;
    // The ends are offsets into the group's own text, one for each input line. The last one must
    // reach the text's size, or bytes of the group would belong to no line.
    EXPECT_EQ(g.in_ends.size(), static_cast<std::size_t>(g.lines));
    EXPECT_EQ(g.in_ends.empty() ? 0 : g.in_ends.back(), g.input.size());
    EXPECT_EQ(g.out_ends.empty() ? 0 : g.out_ends.back(), g.output.size());
    return true;
  }
  std::string shape, in, out;
};

// The same GroupSink takes the formatter's output and is handed to the source, so input and output
// meet in it over one set of marks. It returns void because the ASSERT macros need that; a failed
// one leaves only this function, and the caller goes on.
void run(const std::string& text, std::size_t block, GroupUser& user) {
  LineMarks marks;
  GroupSink groups(marks, user);
  SmallBlocks blocks(text, block);
  MarkedSource in(blocks, marks, groups);
  std::string report;
  ASSERT_EQ(format_marked(in, groups, Settings{}, marks, report), Status::ok);
  ASSERT_TRUE(groups.finish());
}

TEST(LineMap, AGroupIsALineOrTheLinesOfOneConstruct) {
  struct Case {
    const char* name;
    std::string input;
    const char* groups;
  };
  // The numbers count input lines only: "a; b; {" stays group 1 however many output lines it
  // becomes.
  const Case cases[] = {
      {"plain lines", "a;\nb;\n", "1,2"},
      {"a line the layout splits", "a; b; {\nc; }\nd;\n", "1,2,3"},
      {"a block comment", "x;\n/* a\nb\n*/\ny;\n", "1,2-4,5"},
      {"a comment behind code", "a; /* x\ny */ b;\nc;\n", "1-2,3"},
      {"a directive over a backslash", "#define A \\\n 1\nx;\n", "1-2,3"},
      {"a directive with a comment over lines", "#if 1 /* a\n b */\nx;\n", "1-2,3"},
      {"a line comment over a backslash", "x; // a \\\nb\ny;\n", "1-2,3"},
      {"a for header", "for (i = 0;\n i < 3;\n i++)\nx;\n", "1-3,4"},
      {"a literal over a backslash", "s = \"a\\\nb\";\nx;\n", "1-2,3"},
      {"a raw literal", "s = R\"(a\nb)\";\nx;\n", "1-2,3"},
      {"a text block", "s = \"\"\"\n a\n \"\"\";\nx;\n", "1-3,4"},
      {"an SQL statement", "EXEC SQL SELECT a\n INTO :b\n FROM t;\nx;\n", "1-3,4"},
      {"EXEC SQL at its line end", "EXEC SQL\n COMMIT;\nx;\n", "1-2,3"},
      {"a label and a case", "l: x;\ncase 1: y;\n", "1,2"},
      {"a last line without a line end", "a;\nb", "1,2"},
      {"a last line that the layout ends", "a;\n}", "1,2"},
      {"carriage returns", "a;\r\n/* b\r\nc */\r\n", "1,2-3"},
      {"empty lines", "\n\n  \nx;\n", "1,2,3,4"},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      Recorder rec;
      run(c.input, block, rec);
      EXPECT_EQ(rec.shape, c.groups);
      EXPECT_EQ(rec.in, c.input);
      EXPECT_EQ(rec.out, format(c.input).text);
    }
  }
}

// Without `ranges` the changes of the whole text are shown. The diff is complete only after
// finish(), which has to follow the run.
std::string diff_of(const std::string& text, int context, Ranges* ranges = nullptr) {
  std::string out;
  DiffWriter diff("x.c", false, context, ranges, out);
  run(text, 7, diff);
  diff.finish();
  return out;
}

TEST(LineMap, TheDiffJoinsHunksAsDiffUDoes) {
  // Changes at lines 2 and 11, eight unchanged lines between them.
  std::string text = "int f() {\nreturn 1;\n";
  // The first brace closes f and the other six are surplus, which the layout leaves as they are,
  // so only the two returns change.
  for (int k = 0; k < 7; ++k) text += "}\n";
  text += "int g() {\nreturn 2;\n}\n";
  std::string formatted_text = format(text).text;
  EXPECT_EQ(diff_of(text, 3),
            "--- a/x.c\n+++ b/x.c\n"
            "@@ -1,5 +1,5 @@\n int f() {\n-return 1;\n+    return 1;\n }\n }\n }\n"
            "@@ -8,5 +8,5 @@\n }\n }\n int g() {\n-return 2;\n+    return 2;\n }\n");
  EXPECT_EQ(diff_of(text, 4),
            "--- a/x.c\n+++ b/x.c\n"
            "@@ -1,12 +1,12 @@\n int f() {\n-return 1;\n+    return 1;\n }\n }\n }\n }\n }\n }\n"
            " }\n int g() {\n-return 2;\n+    return 2;\n }\n");
  EXPECT_EQ(diff_of(text, 0),
            "--- a/x.c\n+++ b/x.c\n@@ -2,1 +2,1 @@\n-return 1;\n+    return 1;\n"
            "@@ -11,1 +11,1 @@\n-return 2;\n+    return 2;\n");
  Ranges second;
  second.add(11, 11);
  EXPECT_EQ(
      diff_of(text, 1, &second),
      "--- a/x.c\n+++ b/x.c\n@@ -10,3 +10,3 @@\n int g() {\n-return 2;\n+    return 2;\n }\n");
  EXPECT_EQ(diff_of(formatted_text, 3), "");
}

TEST(LineMap, TheDiffShowsSplitLinesAndAMissingLastLineEnd) {
  EXPECT_EQ(diff_of("int f() {\nreturn 1; return 2;\nx = 3;}", 3),
            "--- a/x.c\n+++ b/x.c\n@@ -1,3 +1,5 @@\n int f() {\n-return 1; return 2;\n"
            "-x = 3;}\n\\ No newline at end of file\n+    return 1; \n+    return 2;\n+    x = 3;\n"
            "+}\n");
  // The brace is the same on both sides, yet it counts as changed because the output ends it with
  // a line end that the input lacks.
  EXPECT_EQ(diff_of("int f() {\nreturn 1;\n}", 3),
            "--- a/x.c\n+++ b/x.c\n@@ -1,3 +1,3 @@\n int f() {\n-return 1;\n-}\n"
            "\\ No newline at end of file\n+    return 1;\n+}\n");
}

TEST(Ranges, ReadJoinAndTouch) {
  struct Case {
    const char* text;
    bool ok;
    long first, last;
  };
  const Case cases[] = {{"3:7", true, 3, 7},  {"5", true, 5, 5},    {"1:1", true, 1, 1},
                        {"0:3", false, 0, 0}, {"7:3", false, 0, 0}, {"3:", false, 0, 0},
                        {":3", false, 0, 0},  {"a:b", false, 0, 0}, {"", false, 0, 0},
                        {"-1:2", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineRange r;
    EXPECT_EQ(parse_range(c.text, r), c.ok);
    // The numbers are compared only after a successful parse; a refused text promises nothing
    // about `r`.
    if (c.ok) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
  Ranges ranges;
  ranges.add(10, 12);
  ranges.add(3, 4);
  ranges.add(5, 6);
  ranges.add(11, 20);
  // 3-4 and 5-6 join because they are adjacent, 10-12 and 11-20 because they overlap, which leaves
  // 3-6 and 10-20.
  ASSERT_EQ(ranges.list().size(), 2u);  // joined once they are asked
  EXPECT_FALSE(ranges.touches(1, 2));
  EXPECT_TRUE(ranges.touches(2, 3));
  EXPECT_TRUE(ranges.touches(6, 6));
  EXPECT_FALSE(ranges.touches(7, 9));
  EXPECT_TRUE(ranges.touches(9, 10));
  EXPECT_TRUE(ranges.touches(20, 25));
  EXPECT_FALSE(ranges.touches(21, 30));
  EXPECT_TRUE(ranges.touches(4, 4));  // asked again from further back
}

}  // namespace
}  // namespace ondrel::tree
