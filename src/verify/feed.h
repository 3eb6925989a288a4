// What takes the two texts of a comparison as they are read and made: the
// comparison itself, or the stage that hands them to it on another thread.
#pragma once

#include <cstddef>

namespace ondrel::verify {

class Feed {
 public:
  virtual ~Feed() = default;
  // The source's bytes, which stay as they are until the next call.
  virtual void lend_source(const char* data, std::size_t n) = 0;
  // The formatted text's bytes, copied as need be.
  virtual void feed_output(const char* data, std::size_t n) = 0;
};

}  // namespace ondrel::verify
