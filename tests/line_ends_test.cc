// The two stages of a file's own line ends, driven with pieces: the input's
// first line end noted across blocks, and the output's line ends written
// after it, whatever the blocks and writes are cut into.
#include "io/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

// Hands out the given blocks one by one, then the end.
class Blocks final : public Source {
 public:
  explicit Blocks(std::vector<std::string> blocks) : blocks_(std::move(blocks)) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    if (k_ == blocks_.size()) {
      size = 0;
      return true;
    }
    data = reinterpret_cast<const unsigned char*>(blocks_[k_].data());
    size = blocks_[k_++].size();
    return true;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t k_ = 0;
};

TEST(LineEnds, TheFirstLineEndDecides) {
  struct Row {
    const char* name;
    std::vector<std::string> input;   // the blocks of the source
    std::vector<std::string> writes;  // what the formatter writes, piece by piece
    bool platform_crlf;
    std::string expected;
  };
  const Row rows[] = {
      {"LF", {"a\nb\r\n"}, {"a\n", "b\n"}, true, "a\nb\n"},
      {"CR LF", {"a\r\nb\n"}, {"a\n", "b\n"}, false, "a\r\nb\r\n"},
      {"a CR at the end of a block, its LF in the next", {"a\r", "\nb"}, {"a\nb"}, false, "a\r\nb"},
      {"the first line end in a later block",
       {"aaaa", "aa\r\nb"},
       {"aaaaaa\n", "b"},
       false,
       "aaaaaa\r\nb"},
      {"a CR the formatter wrote stays one", {"a\r\n"}, {"x\r\ny\n"}, false, "x\r\ny\r\n"},
      {"a CR ending one write, its LF the next", {"a\r\n"}, {"x\r", "\ny\n"}, false, "x\r\ny\r\n"},
      {"no line end: the platform's", {"a; b;"}, {"a;\n", "b;\n"}, true, "a;\r\nb;\r\n"},
      {"no line end on LF platforms", {"a; b;"}, {"a;\n", "b;\n"}, false, "a;\nb;\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Blocks src(row.input);
    FirstLineEnd first(src);
    std::string got;
    StringSink sink(got);
    OwnLineEnds ends(sink, first, row.platform_crlf);
    // The formatter writes while it reads: a write may come before the
    // first line end has been read, and then waits.
    const unsigned char* data;
    std::size_t size;
    std::size_t w = 0;
    while (first.next(data, size) && size > 0) {
      if (w < row.writes.size()) {
        ASSERT_TRUE(ends.write(row.writes[w].data(), row.writes[w].size()));
        ++w;
      }
    }
    for (; w < row.writes.size(); ++w) ends.write(row.writes[w].data(), row.writes[w].size());
    ASSERT_TRUE(ends.finish());
    EXPECT_EQ(got, row.expected);
  }
}

}  // namespace
}  // namespace ondrel
