// Each file's own line ends, as two small stages around the formatter: one
// notes how the input's first line ends as the blocks go by, the other
// writes the output's line ends that way. The formatter itself writes a
// bare line feed for every line end of code, and the carriage returns of
// data as it read them.
#pragma once

#include <cstddef>
#include <string>

#include "io/stream.h"

namespace ondrel {

// Passes the source's blocks on and notes the end of its first line.
class FirstLineEnd final : public Source {
 public:
  enum class Kind { unknown, lf, crlf, none };

  explicit FirstLineEnd(Source& src) : src_(src) {}
  bool next(const unsigned char*& data, std::size_t& size) override;
  bool lasting() const override { return src_.lasting(); }  // the blocks pass unchanged
  Kind kind() const { return kind_; }

 private:
  Source& src_;
  Kind kind_ = Kind::unknown;
  bool cr_last_ = false;  // the block before ended in a carriage return
};

// Writes a carriage return before each line feed that has none, when the
// input's first line ends so (or, when it has no line end, when the
// platform writes them); otherwise passes the bytes on. Until the input
// has told, the output waits here.
class OwnLineEnds final : public Sink {
 public:
  OwnLineEnds(Sink& next, const FirstLineEnd& first, bool platform_crlf)
      : next_(next), first_(first), platform_crlf_(platform_crlf) {}
  bool write(const char* data, std::size_t n) override;
  void aligned(std::uint64_t source_bytes) override {
    if (crlf_ >= 0 && held_.empty()) next_.aligned(source_bytes);
  }
  // After the last write: what still waits is written.
  bool finish();

 private:
  bool decided();
  bool pass(const char* data, std::size_t n);

  Sink& next_;
  const FirstLineEnd& first_;
  bool platform_crlf_;
  int crlf_ = -1;         // -1 not known yet, else 0 or 1
  bool cr_last_ = false;  // the bytes passed on last ended in a carriage return
  std::string held_;      // what waits for the decision
  std::string out_;       // the converted bytes of one write
};

}  // namespace ondrel
