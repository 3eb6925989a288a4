// A source that reads ahead on a thread of its own, so that the formatter
// goes on while the system copies the next blocks. An input of one block is
// read on the caller's thread, without starting a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "io/stream.h"

namespace ondrel {

class BackgroundSource final : public Source {
 public:
  // Reads up to n bytes into the buffer: their number, 0 at the end of the
  // input, below 0 on a read error. Called on one thread at a time.
  using Read = std::function<long(char* buf, std::size_t n)>;

  // Reads in blocks of `block` bytes.
  explicit BackgroundSource(Read read, std::size_t block = kSlotSize);
  ~BackgroundSource() override;

  bool next(const unsigned char*& data, std::size_t& size) override;
  // Ends the reading: no read is under way or made after it, and the
  // input counts as ended.
  void stop();

  // The block size where more than one processor runs the threads, and on
  // one, as for BackgroundSink.
  static constexpr std::size_t kSlotSize = 1024 * 1024;
  static constexpr std::size_t kSmallSlot = 128 * 1024;

 private:
  static constexpr int kSlots = 2;
  struct Slot {
    std::unique_ptr<char[]> data;  // allocated on first use; a block is read into it whole
    long n = 0;
  };
  void fill();  // the reading thread's loop

  Read read_;
  const std::size_t block_;
  Slot slots_[kSlots];
  std::mutex mu_;
  std::condition_variable cv_;
  int head_ = 0;       // the next slot for the caller
  int tail_ = 0;       // the next slot for the reading thread
  int ready_ = 0;      // slots read and not yet handed to the caller
  bool held_ = false;  // the caller still reads the slot before head_
  bool ending_ = false;
  bool ended_ = false;   // the end of the input or a failure was read, or stop()
  bool failed_ = false;  // a read failed: every later call says so again
  bool started_ = false;
  std::thread thread_;
};

}  // namespace ondrel
