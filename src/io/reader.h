// The character reader: every byte of the source reaches the formatter
// through getchr(), with one character of pushback in `peek`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

// Values of getchr() and `peek` that are not bytes.
inline constexpr int kEnd = -1;   // the end of the input
inline constexpr int kNone = -2;  // the pushback slot is empty

// The bytes that end a run taken at once: the caller's own, and always the
// carriage return and Ctrl-Z, which only the reader may see. Besides the
// table, each stop byte is kept repeated sixteen times, so that a scan can
// test sixteen bytes of input against it with one comparison; two stops
// that differ only in their lowest bit ("(" and ")", ":" and ";") share one
// comparison of the input with that bit set (`pairs`).
struct Stops {
  static constexpr int kMost = 20;
  bool stop[256] = {};
  // With `others`, every byte but those listed is a stop.
  bool others = false;
  int count = 0, pairs = 0;
  alignas(16) unsigned char bytes[kMost][16] = {};
  alignas(16) unsigned char pair_bytes[kMost][16] = {};

  constexpr explicit Stops(std::string_view chars, bool all_others = false) : others(all_others) {
    bool listed[256] = {};
    for (char ch : chars) listed[static_cast<unsigned char>(ch)] = true;
    if (!others) listed[13] = listed[26] = true;
    for (int b = 0; b < 256; b += 2) {
      if (listed[b] && listed[b + 1]) {
        fill(pair_bytes[pairs++], b + 1);
      } else {
        if (listed[b]) fill(bytes[count++], b);
        if (listed[b + 1]) fill(bytes[count++], b + 1);
      }
    }
    for (int b = 0; b < 256; ++b) stop[b] = listed[b] != others;
  }

 private:
  static constexpr void fill(unsigned char (&row)[16], int b) {
    for (unsigned char& x : row) x = static_cast<unsigned char>(b);
  }
};

// The first byte of [p, end) that is one of `stops`, or `end`.
inline const unsigned char* first_stop(const unsigned char* p, const unsigned char* end,
                                       const Stops& stops) {
#if defined(__SSE2__)
  // Sixteen bytes at a time while there are that many: most runs are
  // longer than a few bytes, and a byte-by-byte loop takes a branch per
  // byte.
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < stops.count; ++i) {
      __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.bytes[i]));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, b));
    }
    if (stops.pairs > 0) {
      __m128i odd = _mm_or_si128(v, _mm_set1_epi8(1));
      for (int i = 0; i < stops.pairs; ++i) {
        __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(stops.pair_bytes[i]));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(odd, b));
      }
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (stops.others) mask ^= 0xffff;
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && !stops.stop[*p]) ++p;
  return p;
}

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
    // Many runs are empty (a token right after a token): no need to set up
    // the wide scan for those.
    if (p == end_ || stops.stop[*p]) return 0;
    // Nor for a run of one byte (a one-letter name, a digit), which most
    // callers leave to getchr() anyway.
    if (end_ - p == 1 || stops.stop[p[1]]) return 1;
    return static_cast<std::size_t>(first_stop(p, end_, stops) - pos_);
  }
  // The bytes that run_ahead() counted.
  const unsigned char* run_data() const { return pos_; }
  // The byte that getchr() would deliver next, when it is a fresh byte of
  // the current block that the reader passes on as it is; kNone otherwise.
  // A caller that only needs to see the next character can leave it there
  // instead of in `peek`, and a run may then begin with it.
  int ahead() const {
    if (peek != kNone || subs_ > 0 || pos_ == end_ || *pos_ == 13 || *pos_ == 26) return kNone;
    return *pos_;
  }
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

  // As take(n), for a run of blanks and tabs only: none of them moves into
  // p_char, so there is nothing to look for in the run.
  void take_blanks(std::size_t n) {
    if (n == 0) return;
    if (last_char != ' ' && last_char != '\t') p_char = last_char;
    last_char = pos_[n - 1];
    pos_ += n;
  }

  // No character waits in `peek` or as a Ctrl-Z of content: the next one
  // comes from the block.
  bool fresh() const { return peek == kNone && subs_ == 0; }

  // True when the input stopped because the source could not be read.
  bool read_failed() const { return read_failed_; }
  // The carriage returns dropped right before the byte last read from the
  // input (not the one in `peek`, if another was read since).
  int crs() const { return cr_end_ != nullptr && cr_end_ + 1 == pos_ ? crs_ : 0; }
  // Bytes of the input read so far.
  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(pos_ - block_); }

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
      if (b == 13) {
        // Only counted here, so that the bytes of a line cost nothing: the
        // run of them ends right before the byte after it.
        crs_ = cr_end_ == pos_ - 1 ? crs_ + 1 : 1;
        cr_end_ = pos_;
        continue;
      }
      if (b == 26) return ctrl_z();
      return b;
    }
  }
  bool refill();
  int ctrl_z();

  Source& src_;
  bool ended_ = false;
  bool read_failed_ = false;
  long subs_ = 0;                          // Ctrl-Z bytes known to be content, still to deliver
  int crs_ = 0;                            // carriage returns in the run...
  const unsigned char* cr_end_ = nullptr;  // ...that ends here
  const unsigned char* block_ = nullptr;   // the current block's first byte
  std::uint64_t base_ = 0;                 // bytes of the blocks before it
};

}  // namespace ondrel
