// The line map as a stage of the output path: it keeps the input bytes of
// the current group of input lines as the reader takes them, and the
// formatted bytes of the same lines, and hands each group on once its last
// line end is written. A group ends at an input line end where nothing is
// open, so a group is one input line, or the lines of one construct that
// spans lines. The layout of every line still comes from the whole file.
// The marks go by the order of the line ends, not by byte offsets, so the
// stage may stand behind any other that keeps every line end (one that
// drops blanks at line ends, or writes each file's own line ends).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/line_marks.h"
#include "io/stream.h"

namespace ondrel::tree {

// One group: input lines first .. first + lines - 1 (from 1).
struct Group {
  long first = 1;
  long lines = 0;
  std::string_view input;   // as read, line ends included
  std::string_view output;  // the formatted text of the same lines
  // Where each input line ends in `input`, and where its formatted text
  // ends in `output`.
  std::vector<std::size_t> in_ends, out_ends;
};

class GroupUser {
 public:
  virtual ~GroupUser() = default;
  // False when the group could not be written on.
  virtual bool group(const Group& g) = 0;
};

// The formatter's sink. `marks` is the one the formatter tells.
class GroupSink final : public Sink {
 public:
  GroupSink(LineMarks& marks, GroupUser& user) : marks_(marks), user_(user) {}

  // The reader asks for its next block: what is left of the one it had is
  // kept, since the source may reuse its memory.
  void block_read() {
    carry_.append(blk_ + blk_from_, blk_n_ - blk_from_);
    blk_ = nullptr;
    blk_from_ = blk_n_ = 0;
  }
  // The block handed to the reader, read where it lies.
  void block(const unsigned char* data, std::size_t n) {
    blk_ = reinterpret_cast<const char*>(data);
    blk_n_ = n;
    blk_from_ = 0;
  }
  bool write(const char* data, std::size_t n) override;
  // After the last write: the last group, with whatever input is left.
  bool finish();

 private:
  // The end of the input line that begins at `from`, counted from the
  // group's first byte; `size` when no line end has been read yet.
  std::size_t line_end(std::size_t from) const;
  std::size_t size() const { return carry_.size() + blk_n_ - blk_from_; }
  bool emit(std::size_t in_end, std::size_t out_end);

  LineMarks& marks_;
  GroupUser& user_;
  // The input from the current group's first byte on: `carry_` and then
  // the reader's block from `blk_from_` on.
  std::string carry_;
  const char* blk_ = nullptr;
  std::size_t blk_from_ = 0, blk_n_ = 0;
  std::size_t in_line_ = 0;  // the current input line's first byte
  std::string out_;
  long first_ = 1;
  Group g_;
  bool failed_ = false;
};

// The reader's source, telling the marks and the group stage of each block.
class MarkedSource final : public Source {
 public:
  MarkedSource(Source& in, LineMarks& marks, GroupSink& groups)
      : in_(in), marks_(marks), groups_(groups) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    marks_.block_read();
    groups_.block_read();
    bool ok = in_.next(data, size);
    if (!ok) size = 0;
    marks_.block(data, size);
    groups_.block(data, size);
    return ok;
  }

 private:
  Source& in_;
  LineMarks& marks_;
  GroupSink& groups_;
};

}  // namespace ondrel::tree
