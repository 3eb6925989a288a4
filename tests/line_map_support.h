// What the tests of the line map share: a source of small reused blocks,
// and a run of the formatter that hands its groups to a user.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/format.h"
#include "io/line_marks.h"
#include "tree/line_map.h"

namespace ondrel::tree {

// Hands out the text `size` bytes at a time from one buffer that it
// overwrites, as the file reader reuses its blocks.
class SmallBlocks final : public Source {
 public:
  SmallBlocks(std::string text, std::size_t size) : text_(std::move(text)), size_(size) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    std::size_t n = std::min(size_, text_.size() - at_);
    buf_.assign(text_, at_, n);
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

inline void run(const std::string& text, std::size_t block, GroupUser& user) {
  LineMarks marks;
  GroupSink groups(marks, user);
  SmallBlocks blocks(text, block);
  MarkedSource in(blocks, marks, groups);
  std::string report;
  ASSERT_EQ(format_marked(in, groups, Settings{}, marks, report), Status::ok);
  ASSERT_TRUE(groups.finish());
}

}  // namespace ondrel::tree
