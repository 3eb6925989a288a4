// The reading thread of BackgroundSource and its hand-over of blocks.
#include "io/background_source.h"

#include <exception>

namespace ondrel {

BackgroundSource::BackgroundSource(Read read, std::size_t block)
    : read_(std::move(read)), block_(block) {}

BackgroundSource::~BackgroundSource() { stop(); }

bool BackgroundSource::next(const unsigned char*& data, std::size_t& size) {
  if (!thread_.joinable()) {
    // Until a block comes back full, the input is read here: most files fit
    // in one, and then no thread is started.
    Slot& slot = slots_[0];
    if (!slot.data) slot.data.reset(new char[block_]);
    slot.n = failed_ ? -1 : ended_ ? 0 : read_(slot.data.get(), block_);
    ended_ = slot.n <= 0;
    failed_ = slot.n < 0;
    data = reinterpret_cast<const unsigned char*>(slot.data.get());
    size = slot.n > 0 ? static_cast<std::size_t>(slot.n) : 0;
    if (slot.n == static_cast<long>(block_) && !started_) {
      started_ = true;
      head_ = tail_ = 1;
      held_ = true;
      try {
        for (Slot& more : slots_) {
          if (!more.data) more.data.reset(new char[block_]);
        }
        thread_ = std::thread([this] { fill(); });
      } catch (const std::exception&) {
        // No thread to be had: the blocks are read here, one by one.
      }
    }
    return slot.n >= 0;
  }
  std::unique_lock<std::mutex> lock(mu_);
  held_ = false;  // the caller is done with the block it had
  cv_.notify_all();
  cv_.wait(lock, [this] { return ready_ > 0 || ended_; });
  if (ready_ == 0) {  // asked again after the end
    size = 0;
    return !failed_;
  }
  Slot& slot = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  --ready_;
  held_ = true;
  data = reinterpret_cast<const unsigned char*>(slot.data.get());
  size = slot.n > 0 ? static_cast<std::size_t>(slot.n) : 0;
  if (slot.n < 0) failed_ = true;
  return slot.n >= 0;
}

void BackgroundSource::fill() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return ending_ || ready_ + (held_ ? 1 : 0) < kSlots; });
    if (ending_) return;
    Slot& slot = slots_[tail_];
    lock.unlock();
    long n = -1;
    try {
      n = read_(slot.data.get(), block_);
    } catch (const std::exception&) {
      // Out of memory for the error's text, say: a failed read all the same.
    }
    lock.lock();
    slot.n = n;
    tail_ = (tail_ + 1) % kSlots;
    ++ready_;
    if (n <= 0) ended_ = true;  // the end, or a failure: nothing more to read
    cv_.notify_all();
    if (ended_) return;
  }
}

void BackgroundSource::stop() {
  if (!thread_.joinable()) {
    ended_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  thread_.join();
  ended_ = true;
  ready_ = 0;
}

}  // namespace ondrel
