// The source file as the formatter's input, a block at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "io/stream.h"
#include "platform/disk.h"

namespace ondrel {

class FileSource final : public Source {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  FileSource(Disk& disk, Disk::Handle h) : disk_(disk), h_(h), buf_(new char[kBlock]) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    long n = disk_.read(h_, buf_.get(), kBlock);
    data = reinterpret_cast<const unsigned char*>(buf_.get());
    size = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n < 0) why = disk_.last_error();
    return n >= 0;
  }
  // The system's text for a failed read.
  std::string why;

 private:
  Disk& disk_;
  Disk::Handle h_;
  std::unique_ptr<char[]> buf_;  // not zeroed, as a block is read into it whole
};

}  // namespace ondrel
