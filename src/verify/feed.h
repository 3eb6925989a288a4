// What takes the two texts of a comparison as they are read and made: the
// comparison itself, or the stage that hands them to it on another thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondrel::verify {

class Feed {
 public:
  virtual ~Feed() = default;
  // The source's bytes, which stay as they are until the next call.
  virtual void lend_source(const char* data, std::size_t n) = 0;
  // The formatted text's bytes, copied as need be.
  virtual void feed_output(const char* data, std::size_t n) = 0;
  // The output fed so far is the formatted text of the source's first
  // `source_bytes` bytes: a hint where the comparison may be cut.
  virtual void align(std::uint64_t source_bytes) { (void)source_bytes; }
};

}  // namespace ondrel::verify
