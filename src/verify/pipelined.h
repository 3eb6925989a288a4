// A comparison on a thread of its own, for a large file on a machine with
// processors to spare: the two texts are copied into a fixed set of slots
// as they come and compared there, so that formatting waits only when the
// comparison falls a whole set of slots behind. Memory stays bounded by
// the slots and by what the comparison itself holds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "verify/comparison.h"
#include "verify/feed.h"

namespace ondrel::verify {

class Pipelined final : public Feed {
 public:
  Pipelined();
  ~Pipelined() override;
  Pipelined(const Pipelined&) = delete;
  Pipelined& operator=(const Pipelined&) = delete;

  void lend_source(const char* data, std::size_t n) override { put(true, data, n); }
  void feed_output(const char* data, std::size_t n) override { put(false, data, n); }
  // After the last bytes of both: waits for the comparison, true when the
  // two hold the same tokens. Memory that the comparison's thread could not
  // have is told here, on the caller's thread, as std::bad_alloc.
  bool finish();
  const Difference& difference() const { return check_.difference(); }

  static constexpr std::size_t kSlotSize = 128 * 1024;
  static constexpr std::size_t kSlots = 16;

 private:
  struct Slot {
    std::unique_ptr<char[]> data{new char[kSlotSize]};
    std::size_t n = 0;
    bool source = false;
  };
  void put(bool source, const char* data, std::size_t n);
  void publish();
  void work();
  void join();

  Comparison check_;
  std::vector<Slot> slots_;
  std::mutex mu_;
  std::condition_variable ready_cv_, free_cv_;
  std::deque<std::size_t> ready_, free_;  // slot indexes
  std::size_t filling_ = kSlots;          // the slot being filled, or none
  bool ended_ = false, result_ = false;
  bool out_of_memory_ = false;  // the comparison's thread met std::bad_alloc
  std::thread thread_;
};

}  // namespace ondrel::verify
