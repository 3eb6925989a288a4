// The line buffer and the indented output, used directly on a string.
#include "io/line_out.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/format.h"

namespace ondrel {
namespace {

using namespace std::string_literals;

// Members are built in the order declared, so text must come first, then the sink that writes into
// it, then the LineOut that writes to the sink. Reordering them would hand a later member
// something not yet built.
struct Out {
  std::string text;
  StringSink sink{text};
  LineOut lo;
  explicit Out(int indent = 4, bool tabs = false, bool crlf = false)
      : lo(sink, indent, tabs, crlf) {}
  // Only fills the buffer: nothing is laid out until the test calls indent_puts. The cast keeps
  // bytes above 127 from arriving as negative values.
  void piece(std::string_view s) {
    for (char ch : s) lo.append(static_cast<unsigned char>(ch));
  }
  // What has been written so far.
  const std::string& written() {
    // Without the flush, text could lack output that is still held back. The result is a
    // reference, so it also shows what is written later.
    lo.flush_out();
    return text;
  }
};

// The later tests rely on s_flg starting at 1: they set only tabs and still expect their first
// piece to be indented.
TEST(LineOut, StartsEmptyAtTheStartOfALine) {
  Out o;
  EXPECT_EQ(o.lo.j, 0);
  EXPECT_EQ(o.lo.tabs, 0);
  EXPECT_EQ(o.lo.indent, 4);
  EXPECT_EQ(o.lo.use_tabs, 0);
  EXPECT_EQ(o.lo.s_flg, 1);
  EXPECT_EQ(o.lo.a_flg, 0);
}

// A continuation adds one level: level 2 at width 4 gives (2 + 1) * 4 = 12 blanks. It is left out
// at level 0 or below and for a piece whose first character is a brace; " {" begins with a blank,
// so it gets 8 blanks plus its own. An empty piece at a line start writes nothing but still clears
// both flags, while in the middle of a line a_flg stays set.
TEST(LineOut, FlushWritesIndentationThenThePiece) {
  struct Case {
    const char* name;
    int indent;
    bool use_tabs;
    int tabs, s_flg, a_flg;
    std::string piece;
    std::string out;
    int tabs_after, s_flg_after, a_flg_after;
  } cases[] = {
      {"level 3", 4, false, 3, 1, 0, "x = 1;", "            x = 1;", 3, 0, 0},
      {"level 3 with tabs", 4, true, 3, 1, 0, "x = 1;", "\t    x = 1;", 3, 0, 0},
      {"level 2 with tabs", 4, true, 2, 1, 0, "x", "\tx", 2, 0, 0},
      {"indent 3, level 2", 3, false, 2, 1, 0, "x", "      x", 2, 0, 0},
      {"indent 3, level 2 with tabs", 3, true, 2, 1, 0, "x", "      x", 2, 0, 0},
      {"indent 8, level 2 with tabs", 8, true, 2, 1, 0, "x", "\t\tx", 2, 0, 0},
      {"indent 5, level 3 with tabs", 5, true, 3, 1, 0, "x", "\t       x", 3, 0, 0},
      {"continuation", 4, false, 2, 1, 1, "+ y", "            + y", 2, 0, 0},
      {"continuation with tabs", 4, true, 1, 1, 1, "+ y", "\t+ y", 1, 0, 0},
      {"no continuation at the outermost level", 4, false, 0, 1, 1, "x", "x", 0, 0, 0},
      {"no continuation for a brace", 4, false, 2, 1, 1, "{", "        {", 2, 0, 0},
      {"continuation looks at position 0 only", 4, false, 1, 1, 1, " {", "         {", 1, 0, 0},
      {"negative level", 4, false, -1, 1, 0, "x", "x", 0, 0, 0},
      {"negative level, continuation", 4, false, -2, 1, 1, "x", "x", 0, 0, 0},
      {"middle of a line", 4, false, 3, 0, 1, "abc", "abc", 3, 0, 1},
      {"empty piece at the start of a line", 4, false, 2, 1, 1, "", "", 2, 0, 0},
      {"empty piece in the middle of a line", 4, false, 2, 0, 1, "", "", 2, 0, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Out o(k.indent, k.use_tabs);
    o.lo.tabs = k.tabs;
    o.lo.s_flg = k.s_flg;
    o.lo.a_flg = k.a_flg;
    o.piece(k.piece);
    o.lo.indent_puts();
    EXPECT_EQ(o.written(), k.out);
    EXPECT_EQ(o.lo.j, 0);
    EXPECT_EQ(o.lo.tabs, k.tabs_after);
    EXPECT_EQ(o.lo.s_flg, k.s_flg_after);
    EXPECT_EQ(o.lo.a_flg, k.a_flg_after);
  }
}

TEST(LineOut, IndentationAloneAtEveryWidth) {
  // Tab stops lie every 8 columns whatever the width per level.
  struct Case {
    int indent, tabs;
    bool use_tabs;
    std::string out;
  } cases[] = {
      {1, 7, true, "       "},
      {1, 8, true, "\t"},
      {2, 5, true, "\t  "},
      {6, 3, true, "\t\t  "},
      {6, 3, false, std::string(18, ' ')},
      {8, 0, true, ""},
      {4, 40, true, std::string(20, '\t')},
      {7, 100, true, std::string(87, '\t') + "    "},
      {7, 100, false, std::string(700, ' ')},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.indent) + " x " + std::to_string(k.tabs));
    Out o(k.indent, k.use_tabs);
    o.lo.tabs = k.tabs;
    // Called without a piece, so only the indentation comes out: 7 * 100 = 700 columns are 87 tabs
    // (696 columns) and 4 blanks.
    o.lo.p_tabs();
    EXPECT_EQ(o.written(), k.out);
  }
}

TEST(LineOut, PiecesAreWrittenByTheirLength) {
  Out o;
  o.lo.tabs = 1;
  // The s suffix keeps the NUL and what follows it; as a plain literal the piece would end after
  // "a".
  o.piece("a\0b"s);
  o.lo.indent_puts();
  o.piece("\0"s);
  o.lo.indent_puts();
  EXPECT_EQ(o.written(), "    a\0b\0"s);
}

TEST(LineOut, LongPieceIsWrittenWhole) {
  std::string line;
  for (int i = 0; i < 100000; ++i) line += static_cast<char>('a' + i % 26);
  Out o;
  o.lo.tabs = 1;
  o.piece(line);
  EXPECT_EQ(o.lo.j, 100000);
  o.lo.indent_puts();
  // The first indent_puts cleared s_flg, so this piece joins the same line with no indentation.
  o.piece("x");
  o.lo.indent_puts();
  EXPECT_EQ(o.written(), "    " + line + "x");
}

TEST(LineOut, LongLineThroughTheFormatter) {
  std::string line;
  for (int i = 0; i < 100000; ++i) line += static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"code", "f()\n{\n" + line + ";\n}\n", "f()\n{\n    " + line + ";\n}\n"},
      {"preprocessor line", "#define X " + line + "\nx;\n", "#define X " + line + "\nx;\n"},
      {"line comment", "// " + line + "\nx;\n", "// " + line + "\nx;\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in);
    EXPECT_EQ(r.status, Status::ok);
    EXPECT_EQ(r.text.size(), k.out.size());
    // Compared inside EXPECT_TRUE so that a failure does not print 100000 characters; the size
    // check before it still reports a number.
    EXPECT_TRUE(r.text == k.out);
  }
}

TEST(LineOut, OverflowCheckFiresAtAFillOf247) {
  Out o;
  // The quote is one of the 246 characters, so the fill is one short of the limit until "w"
  // arrives.
  std::string piece(246, 'q');
  piece[0] = '"';
  o.piece(piece);
  EXPECT_EQ(o.lo.ck_MAXLEN(), 0);
  EXPECT_EQ(o.lo.report(), "");
  o.piece("w");
  EXPECT_EQ(o.lo.ck_MAXLEN(), 1);
  EXPECT_EQ(o.lo.report(), piece + "w\n\nString exceeding MAXLEN=256\n");
  EXPECT_EQ(o.written(), "");  // the report is not part of the output
}

TEST(LineOut, LiteralOverflowThroughTheFormatter) {
  // The check runs before each character of the literal: with the opening
  // quote at position 0, it fires with 246 characters after it.
  std::string in = "x;\n\"" + std::string(300, 'a') + "\";\n";
  Result r = format(in);
  EXPECT_EQ(r.status, Status::too_long);
  EXPECT_EQ(r.report, "\"" + std::string(246, 'a') + "\n\nString exceeding MAXLEN=256\n");
  // The line finished before the literal is kept, while the literal itself appears only in the
  // report.
  EXPECT_EQ(r.text, "x;\n");

  // One character fewer fits.
  std::string fits = "\"" + std::string(246, 'a') + "\";\n";
  // The closing quote arrives at a fill of 247 too, yet the literal passes: only a further
  // character inside it would trip the check.
  Result ok = format(fits);
  EXPECT_EQ(ok.status, Status::ok);
  EXPECT_EQ(ok.text, fits);
}

TEST(LineOut, TextModeWritesEveryLineFeedAsCrLf) {
  Out o(4, false, true);
  o.lo.tabs = 1;
  o.piece("a\nb");
  o.lo.indent_puts();
  o.lo.put('\n');
  // Line feeds reach the output by three routes here, within a piece, as a single character and in
  // a block with a length, and each must become CR LF.
  o.lo.put("c\n\nd", 4);
  EXPECT_EQ(o.written(), "    a\r\nb\r\nc\r\n\r\nd");
}

}  // namespace
}  // namespace ondrel
