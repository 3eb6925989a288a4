// The character reader: every byte of the source reaches the formatter
// through getchr(), with one character of pushback in `peek`.
#pragma once

#include <cstddef>
#include <string_view>

#include "io/stream.h"

namespace ondrel {

// Values of getchr() and `peek` that are not bytes.
inline constexpr int kEnd = -1;   // the end of the input
inline constexpr int kNone = -2;  // the pushback slot is empty

// The bytes that end a run taken at once: the caller's own, and always the
// carriage return and Ctrl-Z, which only the reader may see.
struct Stops {
  bool stop[256] = {};
  constexpr explicit Stops(std::string_view chars) {
    for (char ch : chars) stop[static_cast<unsigned char>(ch)] = true;
    stop[13] = stop[26] = true;
  }
};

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

  // Runs of plain bytes, for the loops that would only collect them: the
  // number of fresh bytes at the read position, within the current block,
  // before the first one of `stops`. It is 0 while a character waits in
  // `peek` or a Ctrl-Z of content is still to come, since getchr() would
  // deliver those first.
  std::size_t run_ahead(const Stops& stops) const {
    if (peek != kNone || subs_ > 0) return 0;
    const unsigned char* p = pos_;
    while (p != end_ && !stops.stop[*p]) ++p;
    return static_cast<std::size_t>(p - pos_);
  }
  // The bytes that run_ahead() counted.
  const unsigned char* run_data() const { return pos_; }
  // Delivers the first n bytes that run_ahead() counted at once, leaving
  // last_char and p_char as n calls of getchr() would: each call moves the
  // character delivered before it into p_char unless it is a blank or tab.
  void take(std::size_t n) {
    if (n == 0) return;
    const unsigned char* run = pos_;
    pos_ += n;
    std::size_t k = n - 1;  // run[0..n-2] move into p_char, after last_char
    while (k > 0 && (run[k - 1] == ' ' || run[k - 1] == '\t')) --k;
    if (k > 0) {
      p_char = run[k - 1];
    } else if (last_char != ' ' && last_char != '\t') {
      p_char = last_char;
    }
    last_char = run[n - 1];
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
