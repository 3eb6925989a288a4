// Where the formatter's bytes come from and go to, in large blocks: a file
// through the platform layer, or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

class Source {
 public:
  virtual ~Source() = default;
  // Points `data` at the next block of input; a block of size 0 is the end.
  // Returns false on a read error, which also ends the input.
  virtual bool next(const unsigned char*& data, std::size_t& size) = 0;
  // Whether the blocks it gives stay as they are, where they are, as long
  // as the source does: then they may be read after the next call.
  virtual bool lasting() const { return false; }
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(const char* data, std::size_t n) = 0;
  // What was written so far is the formatted text of the source's first
  // `source_bytes` bytes, and both end at the start of a line of code: a
  // place where a check of the two texts may be cut in parts. Only a hint;
  // a stage that holds bytes back may let it go.
  virtual void aligned(std::uint64_t source_bytes) { (void)source_bytes; }
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    data = reinterpret_cast<const unsigned char*>(text_.data());
    size = text_.size();
    text_ = {};
    return true;
  }
  bool lasting() const override { return true; }

 private:
  std::string_view text_;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool write(const char* data, std::size_t n) override {
    out_.append(data, n);
    return true;
  }

 private:
  std::string& out_;
};

}  // namespace ondrel
