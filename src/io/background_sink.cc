// The writing thread of BackgroundSink and its hand-over of blocks.
#include "io/background_sink.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace ondrel {

BackgroundSink::BackgroundSink(Sink& inner, std::size_t block) : inner_(inner), block_(block) {}

BackgroundSink::~BackgroundSink() { stop(); }

bool BackgroundSink::write(const char* data, std::size_t n) {
  while (n > 0) {
    Slot& slot = slots_[fill_];
    if (!slot.data) slot.data.reset(new char[block_]);
    std::size_t k = std::min(n, block_ - slot.n);
    std::memcpy(slot.data.get() + slot.n, data, k);
    slot.n += k;
    data += k;
    n -= k;
    if (slot.n == block_ && !hand_over()) return false;
  }
  return true;
}

bool BackgroundSink::finish() {
  Slot& slot = slots_[fill_];
  if (slot.n > 0) {
    if (!started_) {
      write_here();  // everything fitted in one block: no thread was needed
    } else {
      hand_over();
    }
  }
  stop();
  return !failed_;
}

bool BackgroundSink::hand_over() {
  if (!started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { drain(); });
    } catch (const std::exception&) {
      // No thread to be had: the blocks are written here, one by one.
    }
  }
  if (!thread_.joinable()) return write_here();
  std::unique_lock<std::mutex> lock(mu_);
  ++queued_;
  cv_.notify_all();
  fill_ = (fill_ + 1) % kSlots;
  // The slot to fill next is free once fewer than all slots wait.
  cv_.wait(lock, [this] { return queued_ < kSlots; });
  return !failed_;
}

bool BackgroundSink::write_here() {
  Slot& slot = slots_[fill_];
  if (!failed_ && !inner_.write(slot.data.get(), slot.n)) failed_ = true;
  slot.n = 0;
  return !failed_;
}

void BackgroundSink::drain() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return queued_ > 0 || ending_; });
    if (queued_ == 0) return;
    Slot& slot = slots_[next_];
    bool skip = failed_;
    lock.unlock();
    bool ok = skip || inner_.write(slot.data.get(), slot.n);
    slot.n = 0;
    lock.lock();
    if (!ok) failed_ = true;
    next_ = (next_ + 1) % kSlots;
    --queued_;
    cv_.notify_all();
  }
}

void BackgroundSink::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace ondrel
