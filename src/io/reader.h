// The character reader: every byte of the source reaches the formatter
// through getchr(), with one character of pushback in `peek`.
#pragma once

#include <cstddef>

#include "io/stream.h"

namespace ondrel {

// Values of getchr() and `peek` that are not bytes.
inline constexpr int kEnd = -1;   // the end of the input
inline constexpr int kNone = -2;  // the pushback slot is empty

class Reader {
 public:
  explicit Reader(Source& src) : src_(src) {}

  // The next character: a byte 0..255, or kEnd once the input has ended.
  // Carriage returns never come out; a run of Ctrl-Z bytes that lasts to the
  // end of the file is the end of the input, not content.
  int getchr() {
    int ch;
    if (peek != kNone) {
      ch = peek;
    } else {
      if (last_char != ' ' && last_char != '\t') p_char = last_char;
      ch = next_byte();
    }
    last_char = ch;
    peek = kNone;
    return ch;
  }

  // True when the input stopped because the source could not be read.
  bool read_failed() const { return read_failed_; }

  int peek = kNone;
  int last_char = 0;
  int p_char = 0;

 protected:
  // The unread bytes of the current block, for readers that take a run of
  // plain characters at once.
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;

 private:
  int next_byte() {
    for (;;) {
      if (subs_ > 0) {
        --subs_;
        return 26;
      }
      if (pos_ == end_ && !refill()) return kEnd;
      int b = *pos_++;
      if (b == 13) continue;
      if (b == 26) return ctrl_z();
      return b;
    }
  }
  bool refill();
  int ctrl_z();

  Source& src_;
  bool ended_ = false;
  bool read_failed_ = false;
  long subs_ = 0;  // Ctrl-Z bytes known to be content, still to deliver
};

}  // namespace ondrel
