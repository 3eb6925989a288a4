// Block refills and the Ctrl-Z rule of the character reader.
#include "io/reader.h"

namespace ondrel {

bool Reader::refill() {
  while (!ended_) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!src_.next(data, size)) {
      read_failed_ = true;
      ended_ = true;
      break;
    }
    if (size == 0) {
      ended_ = true;
      break;
    }
    base_ += static_cast<std::uint64_t>(end_ - block_);
    // A run of carriage returns at the end of a block goes on into the
    // next one; any other is forgotten, as the block's memory may be reused.
    cr_end_ = cr_end_ != nullptr && cr_end_ == end_ ? data : nullptr;
    block_ = pos_ = data;
    end_ = data + size;
    return true;
  }
  base_ += static_cast<std::uint64_t>(end_ - block_);
  block_ = pos_ = end_ = nullptr;
  return false;
}

// A Ctrl-Z has just been read. It marks the end of a DOS file only when
// nothing but further Ctrl-Z bytes follows; otherwise it is content, and so
// is every Ctrl-Z of its run.
int Reader::ctrl_z() {
  long run = 1;
  for (;;) {
    while (pos_ != end_ && *pos_ == 26) {
      ++pos_;
      ++run;
    }
    if (pos_ != end_) break;
    if (!refill()) return kEnd;
  }
  subs_ = run - 1;
  return 26;
}

}  // namespace ondrel
