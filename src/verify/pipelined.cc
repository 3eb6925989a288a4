// The slots go round: the formatting thread fills a free one with bytes of
// one side and hands it on; the comparison's thread feeds it to the
// comparison and gives it back.
#include "verify/pipelined.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ondrel::verify {

Pipelined::Pipelined() : slots_(kSlots) {
  for (std::size_t k = 0; k < kSlots; ++k) free_.push_back(k);
  thread_ = std::thread(&Pipelined::work, this);
}

Pipelined::~Pipelined() { join(); }

// Bytes of one side join those waiting in the slot being filled while it
// holds that side and has room; else that slot goes on and a free one is
// taken, waiting for one when none is free.
void Pipelined::put(bool source, const char* data, std::size_t n) {
  while (n > 0) {
    if (filling_ != kSlots &&
        (slots_[filling_].source != source || slots_[filling_].n == kSlotSize))
      publish();
    if (filling_ == kSlots) {
      std::unique_lock<std::mutex> lock(mu_);
      free_cv_.wait(lock, [&] { return !free_.empty(); });
      filling_ = free_.front();
      free_.pop_front();
      slots_[filling_].n = 0;
      slots_[filling_].source = source;
    }
    Slot& s = slots_[filling_];
    const std::size_t k = std::min(n, kSlotSize - s.n);
    std::memcpy(s.data.get() + s.n, data, k);
    s.n += k;
    data += k;
    n -= k;
  }
}

void Pipelined::publish() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ready_.push_back(filling_);
  }
  filling_ = kSlots;
  ready_cv_.notify_one();
}

// A source slot is lent to the comparison, which takes what it has not
// lexed of it when the next one comes: only then is it free again. While
// the lent one still has bytes to lex, a ready output slot goes first, so
// that the source is seldom copied; the order within each side stays.
void Pipelined::work() {
  std::size_t lent = kSlots;
  for (;;) {
    std::size_t k;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ready_cv_.wait(lock, [&] { return !ready_.empty() || ended_; });
      if (ready_.empty()) break;
      auto pick = ready_.begin();
      if (slots_[*pick].source && check_.lent_waiting()) {
        const auto output = std::find_if(ready_.begin(), ready_.end(),
                                         [&](std::size_t j) { return !slots_[j].source; });
        if (output != ready_.end()) pick = output;
      }
      k = *pick;
      ready_.erase(pick);
    }
    Slot& s = slots_[k];
    std::size_t done = k;
    if (s.source) {
      done = lent;
      lent = k;
    }
    // Out of memory, the slots still go round, so that the formatting
    // thread never waits for one in vain.
    if (!out_of_memory_) {
      try {
        if (s.source) {
          check_.lend_source(s.data.get(), s.n);
        } else {
          check_.feed_output(s.data.get(), s.n);
        }
      } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
      }
    }
    if (done != kSlots) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        free_.push_back(done);
      }
      free_cv_.notify_one();
    }
  }
  if (out_of_memory_) return;
  try {
    result_ = check_.finish();
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
}

bool Pipelined::finish() {
  join();
  if (out_of_memory_) throw std::bad_alloc();
  return result_;
}

void Pipelined::join() {
  if (thread_.joinable()) {
    if (filling_ != kSlots) publish();
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
    }
    ready_cv_.notify_one();
    thread_.join();
  }
}

}  // namespace ondrel::verify
