// A sink that hands its blocks to another sink on a thread of their own, so
// that the formatter goes on while the system takes the last block: for a
// large file the writes cost about as much as the formatting itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "io/stream.h"

namespace ondrel {

class BackgroundSink final : public Sink {
 public:
  // Writes in blocks of `block` bytes but the last.
  explicit BackgroundSink(Sink& inner, std::size_t block = kSlotSize);
  ~BackgroundSink() override;

  // Copies the block and returns; false once it is known that an earlier
  // block could not be written. Nothing is written after a failed block.
  bool write(const char* data, std::size_t n) override;
  // Writes what is still pending and waits for every block: true when all
  // of them were written.
  bool finish();

  // The size of each write to the inner sink but the last, where more than
  // one processor runs the threads: large, so that they meet about a
  // hundred times per 100 MB. On one processor the threads only take turns
  // and small blocks keep the memory down.
  static constexpr std::size_t kSlotSize = 1024 * 1024;
  static constexpr std::size_t kSmallSlot = 128 * 1024;

 private:
  static constexpr int kSlots = 2;
  struct Slot {
    std::unique_ptr<char[]> data;  // allocated on first use
    std::size_t n = 0;
  };
  bool hand_over();   // the current slot, to the writing thread
  bool write_here();  // the current slot, on the caller's thread
  void drain();       // the writing thread's loop
  void stop();

  Sink& inner_;
  const std::size_t block_;
  Slot slots_[kSlots];
  int fill_ = 0;  // the slot being filled
  std::mutex mu_;
  std::condition_variable cv_;
  int queued_ = 0;  // slots handed over, from `next_` on, and not yet written
  int next_ = 0;    // the next slot for the writing thread
  bool ending_ = false;
  bool failed_ = false;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace ondrel
