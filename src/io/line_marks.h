// What the formatter tells about the line ends it writes, for a caller
// that maps output lines back to input lines: each output line end either
// ends an input line or was made by the layout (a split after "{", "}",
// ";" or a label), and an input line end either lets the next input line
// begin with nothing open or lies inside a construct that spans lines (a
// block comment, a literal, a directive or line comment continued over a
// backslash, a for header, an SQL statement).
#pragma once

#include <cstddef>
#include <cstring>
#include <deque>

namespace ondrel {

enum class Mark : unsigned char { split, held, clean };

class LineMarks {
 public:
  // The reader's read position, to tell the input line ends it has taken.
  void watch(const unsigned char* const* read_pos) { read_pos_ = read_pos; }

  // The reader asks for its next block: the one it had is read whole. Told
  // before the source reuses the block's memory.
  void block_read() {
    taken_ += count(counted_, end_);
    counted_ = end_ = nullptr;
  }
  // The block handed to the reader.
  void block(const unsigned char* data, std::size_t n) {
    counted_ = data;
    end_ = data + n;
  }

  // A line end the layout writes on its own: the one of an input line when
  // an input line end has been read that no output line end stands for yet,
  // else a split. Nothing is open at such a line end.
  void line_break() {
    const unsigned char* at = read_pos_ && *read_pos_ ? *read_pos_ : end_;
    taken_ += count(counted_, at);
    counted_ = at;
    if (taken_ > written_) {
      ++written_;
      marks_.push_back(Mark::clean);
    } else {
      marks_.push_back(Mark::split);
    }
  }

  // Text written as it was read: each line end in it is an input line's,
  // inside a construct.
  void text(const char* data, std::size_t n) {
    const char* end = data + n;
    while ((data = static_cast<const char*>(std::memchr(data, '\n', end - data)))) {
      ++data;
      ++written_;
      marks_.push_back(Mark::held);
    }
  }

  // The marks of the output line ends, in order, for the consumer to take.
  std::deque<Mark>& marks() { return marks_; }

 private:
  static std::size_t count(const unsigned char* from, const unsigned char* to) {
    std::size_t n = 0;
    while (from && from < to &&
           (from = static_cast<const unsigned char*>(std::memchr(from, '\n', to - from)))) {
      ++from;
      ++n;
    }
    return n;
  }

  const unsigned char* const* read_pos_ = nullptr;
  const unsigned char* counted_ = nullptr;  // input line ends counted up to here
  const unsigned char* end_ = nullptr;      // the end of the reader's block
  std::size_t taken_ = 0;                   // input line ends read
  std::size_t written_ = 0;                 // output line ends that end an input line
  std::deque<Mark> marks_;
};

}  // namespace ondrel
