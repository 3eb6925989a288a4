// The character reader: what getchr() delivers, its pushback slot and its
// memory of the last characters; and the same bytes through the formatter.
#include "io/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"

namespace ondrel {
namespace {

using namespace std::string_literals;

// Hands out the input in the blocks given (none of them empty, since an
// empty block is the end), so that a rule can be tried across the end of a
// block; fails after the last one when asked to.
class BlockSource final : public Source {
 public:
  explicit BlockSource(std::vector<std::string> blocks, bool fail_at_end = false)
      : blocks_(std::move(blocks)), fail_at_end_(fail_at_end) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    if (i_ == blocks_.size()) {
      data = nullptr;
      size = 0;
      return !fail_at_end_;
    }
    data = reinterpret_cast<const unsigned char*>(blocks_[i_].data());
    size = blocks_[i_].size();
    ++i_;
    return true;
  }

 private:
  std::vector<std::string> blocks_;
  bool fail_at_end_;
  std::size_t i_ = 0;
};

// Everything getchr() delivers up to and including the first end.
std::vector<int> drain(Reader& r) {
  std::vector<int> got;
  for (int i = 0; i < 100000; ++i) {
    got.push_back(r.getchr());
    if (got.back() == kEnd) break;
  }
  return got;
}

std::vector<int> chars(std::string_view s) {
  std::vector<int> v;
  for (unsigned char ch : s) v.push_back(ch);
  v.push_back(kEnd);
  return v;
}

TEST(Reader, DeliversEveryByteButCarriageReturnsAndEndsOutOfBand) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::string delivered;
  } cases[] = {
      {"empty", {}, ""},
      {"cr lf", {"a\r\nb"}, "a\nb"},
      {"lone cr", {"a\rb"}, "ab"},
      {"run of cr", {"a\r\r\r\nb\r"}, "a\nb"},
      {"cr at a block end", {"a\r", "\nb"}, "a\nb"},
      {"byte 255",
       {"a\xff"
        "b"},
       "a\xff"
       "b"},
      {"byte 255 last", {"a\xff"}, "a\xff"},
      {"nul", {"a\0b"s}, "a\0b"s},
      {"bytes 128 to 254", {"\x80\xc3\xa9\xfe"}, "\x80\xc3\xa9\xfe"},
      {"ctrl-z inside",
       {"a\x1a"
        "b"},
       "a\x1a"
       "b"},
      {"ctrl-z run inside",
       {"a\x1a\x1a\x1a"
        "b"},
       "a\x1a\x1a\x1a"
       "b"},
      {"ctrl-z then cr", {"a\x1a\r"}, "a\x1a"},
      {"ctrl-z then lf", {"a\x1a\n"}, "a\x1a\n"},
      {"trailing ctrl-z", {"a\n\x1a"}, "a\n"},
      {"trailing ctrl-z run", {"a\n\x1a\x1a\x1a\x1a"}, "a\n"},
      {"only ctrl-z", {"\x1a\x1a"}, ""},
      {"ctrl-z run over blocks, then end", {"a\x1a", "\x1a", "\x1a"}, "a"},
      {"ctrl-z run over blocks, then content",
       {"a\x1a", "\x1a",
        "\x1a"
        "b"},
       "a\x1a\x1a\x1a"
       "b"},
      {"trailing run after content ctrl-z",
       {"\x1a"
        "b\x1a\x1a"},
       "\x1a"
       "b"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    BlockSource src(k.blocks);
    Reader r(src);
    EXPECT_EQ(drain(r), chars(k.delivered));
    EXPECT_FALSE(r.read_failed());
  }
}

TEST(Reader, EndRepeats) {
  MemorySource src("a");
  Reader r(src);
  EXPECT_EQ(r.getchr(), 'a');
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.getchr(), kEnd);
  EXPECT_EQ(r.last_char, kEnd);
}

TEST(Reader, ReadErrorEndsTheInputAndIsKnown) {
  BlockSource src({"ab"}, true);
  Reader r(src);
  EXPECT_EQ(drain(r), chars("ab"));
  EXPECT_TRUE(r.read_failed());
  EXPECT_EQ(r.getchr(), kEnd);
}

TEST(Reader, PushbackOfEveryByteValue) {
  // Bytes 128 to 254 are the ones that a signed character would turn
  // negative; none of them, nor 0 or 255, may look like an empty slot or
  // the end.
  for (int b = 0; b <= 255; ++b) {
    SCOPED_TRACE(b);
    MemorySource src("xy");
    Reader r(src);
    ASSERT_EQ(r.getchr(), 'x');
    r.peek = b;
    EXPECT_EQ(r.getchr(), b);
    EXPECT_EQ(r.last_char, b);
    EXPECT_EQ(r.peek, kNone);
    EXPECT_EQ(r.getchr(), 'y');  // the next call reads the stream again
    EXPECT_EQ(r.getchr(), kEnd);
  }
}

TEST(Reader, LookAheadIdiomDeliversTheSameCharacterOnce) {
  MemorySource src("ab");
  Reader r(src);
  r.peek = r.getchr();  // look at "a" and give it back
  EXPECT_EQ(r.getchr(), 'a');
  EXPECT_EQ(r.getchr(), 'b');
  EXPECT_EQ(r.getchr(), kEnd);
}

TEST(Reader, PrevCharIsTheLastVisibleCharacterBeforeTheCurrentOne) {
  struct Case {
    const char* name;
    const char* input;
    int at_line_feed;  // p_char when the first line feed is delivered
  } cases[] = {
      {"plain", "x;\n", ';'},
      {"cr lf", "x;\r\n", ';'},
      {"blanks and tabs before the line end", "x; \t \n", ';'},
      {"blanks and cr", "x;  \r\n", ';'},
      {"line feed first", "\n", 0},
      {"only blanks", "  \n", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    MemorySource src(k.input);
    Reader r(src);
    EXPECT_EQ(r.p_char, 0);
    while (r.getchr() != '\n') {
    }
    EXPECT_EQ(r.p_char, k.at_line_feed);
  }
}

TEST(Reader, PushedBackCharacterIsNotCountedTwice) {
  MemorySource src("ab;c");
  Reader r(src);
  r.getchr();  // a
  r.getchr();  // b; p_char becomes a
  EXPECT_EQ(r.p_char, 'a');
  r.peek = r.getchr();  // ; read and given back; p_char becomes b
  EXPECT_EQ(r.p_char, 'b');
  EXPECT_EQ(r.getchr(), ';');  // from the slot: p_char untouched
  EXPECT_EQ(r.p_char, 'b');
  EXPECT_EQ(r.getchr(), 'c');
  EXPECT_EQ(r.p_char, ';');
}

// The same bytes through the whole formatter: content stays content.
TEST(Reader, ContentBytesReachTheFormattedText) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"byte 255 is ordinary", "x = \xff;\ny;\n", "x = \xff;\ny;\n"},
      {"nul is ordinary", "x = \0;\ny;\n"s, "x = \0;\ny;\n"s},
      {"nul in a comment", "// a\0b\nx;\n"s, "// a\0b\nx;\n"s},
      {"nul in a block comment", "/* a\0b */\nx;\n"s, "/* a\0b */\nx;\n"s},
      {"nul in a literal", "x = \"a\0b\";\n"s, "x = \"a\0b\";\n"s},
      {"ctrl-z inside is ordinary", "x = \x1a;\ny;\n", "x = \x1a;\ny;\n"},
      {"trailing ctrl-z run dropped", "x;\ny;\n\x1a\x1a\x1a", "x;\ny;\n"},
      {"cr lf read as one line end", "f()\r\n{\r\nx;\r\n}\r\n", "f()\n{\n    x;\n}\n"},
      {"lead byte pushed back after a semicolon", "f()\n{\nx; \xc3\xa9;\n}\n",
       "f()\n{\n    x; \n    \xc3\xa9;\n}\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in);
    EXPECT_EQ(r.status, Status::ok);
    EXPECT_EQ(r.text, k.out);
  }
}

}  // namespace
}  // namespace ondrel
