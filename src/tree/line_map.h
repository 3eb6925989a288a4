// The line map as a stage of the output path: it keeps the input bytes of
// the current group of input lines as the reader takes them, and the
// formatted bytes of the same lines, and hands each group on once its last
// line end is written. A group ends at an input line end where nothing is
// open, so a group is one input line, or the lines of one construct that
// spans lines. The layout of every line still comes from the whole file.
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

  // Input bytes, as a block is handed to the reader.
  void input(const unsigned char* data, std::size_t n) {
    in_.append(reinterpret_cast<const char*>(data), n);
  }
  bool write(const char* data, std::size_t n) override;
  // After the last write: the last group, with whatever input is left.
  bool finish();

 private:
  bool emit(std::size_t in_end, std::size_t out_end);

  LineMarks& marks_;
  GroupUser& user_;
  std::string in_, out_;
  std::size_t in_from_ = 0;  // the current group's first input byte
  std::size_t in_line_ = 0;  // the current input line's first byte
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
    bool ok = in_.next(data, size);
    if (!ok) size = 0;
    marks_.block(data, size);
    if (size > 0) groups_.input(data, size);
    return ok;
  }

 private:
  Source& in_;
  LineMarks& marks_;
  GroupSink& groups_;
};

}  // namespace ondrel::tree
