// The source file as the formatter's input, a block at a time; a file of
// more than one block is read ahead on a thread of its own.
#pragma once

#include <cstddef>
#include <string>

#include "io/background_source.h"
#include "io/stream.h"
#include "platform/disk.h"

namespace ondrel {

class FileSource final : public Source {
 public:
  static constexpr std::size_t kBlock = BackgroundSource::kSlotSize;

  FileSource(Disk& disk, Disk::Handle h, std::size_t block = kBlock)
      : ahead_(
            [this, &disk, h](char* buf, std::size_t n) {
              long got = disk.read(h, buf, n);
              if (got < 0) why = disk.last_error();  // on the thread that read
              return got;
            },
            block) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    return ahead_.next(data, size);
  }
  // Ends the reading, before the file is closed.
  void stop() { ahead_.stop(); }

  // The system's text for a failed read, once the input has ended.
  std::string why;

 private:
  BackgroundSource ahead_;
};

}  // namespace ondrel
