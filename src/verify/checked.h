// A source and a sink that hand every byte they pass on to a comparison,
// so that it runs as the text is read and made.
#pragma once

#include <cstddef>

#include "io/stream.h"
#include "verify/feed.h"

namespace ondrel::verify {

class CheckedSource final : public Source {
 public:
  // With no comparison the bytes only pass.
  CheckedSource(Source& in, Feed* check) : in_(in), check_(check) {}
  // A block stays as it is until the next one is asked for: the
  // comparison takes its bytes from it as it needs them.
  bool next(const unsigned char*& data, std::size_t& size) override {
    if (check_) check_->lend_source(nullptr, 0);
    const bool ok = in_.next(data, size);
    if (check_ && size > 0) check_->lend_source(reinterpret_cast<const char*>(data), size);
    return ok;
  }

 private:
  Source& in_;
  Feed* check_;
};

class CheckedSink final : public Sink {
 public:
  CheckedSink(Sink& out, Feed* check) : out_(out), check_(check) {}
  bool write(const char* data, std::size_t n) override {
    if (check_) check_->feed_output(data, n);
    return out_.write(data, n);
  }
  void aligned(std::uint64_t source_bytes) override {
    if (check_) check_->align(source_bytes);
  }

 private:
  Sink& out_;
  Feed* check_;
};

}  // namespace ondrel::verify
