// Comparing with the source and writing from the first difference on.
#include "tree/change_sink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/commit.h"

namespace ondrel::tree {

// Compares the formatted text with the source block by block and, at the first difference, either
// just notes it or starts a temporary file. That file gets the agreeing bytes, read again from the
// source, and then the rest of the text. Calls to write come first, then one finish, which catches
// a source longer than the text. A failure sticks: later writes and finish return false.
ChangeSink::ChangeSink(Disk& disk, std::string source, std::string dir, bool write_temp)
    : disk_(disk),
      source_(std::move(source)),
      dir_(std::move(dir)),
      write_temp_(write_temp),
      buf_(new char[kBlock]) {}

ChangeSink::~ChangeSink() {
  if (original_ != Disk::kBad) disk_.close(original_);
  if (temp_ != Disk::kBad) disk_.close(temp_);
}

bool ChangeSink::fail(std::string why) {
  failed_ = true;
  why_ = std::move(why);
  return false;
}

bool ChangeSink::fill() {
  if (original_ == Disk::kBad && !disk_.open_read(source_, original_)) {
    original_ = Disk::kBad;
    return fail("could not open: " + disk_.last_error());
  }
  long n = disk_.read(original_, buf_.get(), kBlock);
  if (n < 0) return fail("could not read: " + disk_.last_error());
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  // Only a read of zero bytes marks the end; a short block does not.
  if (n == 0) original_ended_ = true;
  return true;
}

bool ChangeSink::write(const char* data, std::size_t n) {
  if (failed_) return false;
  if (!differs_) {
    std::size_t k = 0;
    while (k < n) {
      if (pos_ == end_) {
        if (original_ended_ || !fill()) break;
        if (original_ended_) break;
      }
      std::size_t m = std::min(n - k, end_ - pos_), same = 0;
      // When the blocks differ, a differing byte lies within `m`, so the loop below needs no
      // bound.
      if (std::memcmp(data + k, buf_.get() + pos_, m) == 0) {
        same = m;
      } else {
        while (data[k + same] == buf_[pos_ + same]) ++same;
      }
      matched_ += same;
      pos_ += same;
      k += same;
      if (same < m) break;
    }
    // A failed read also leaves the loop early and must not pass for a difference.
    if (failed_) return false;
    if (k == n) return true;
    differs_ = true;
    disk_.close(original_);
    original_ = Disk::kBad;
    if (!write_temp_) return true;
    if (!start_temp()) return false;
    // With 100 bytes matched before and `k` = 5 here, start_temp copies 105, so writing resumes at
    // `data + 5`.
    return put(data + k, n - k);
  }
  return !write_temp_ || put(data, n);
}

bool ChangeSink::finish() {
  if (failed_) return false;
  if (!differs_) {
    // Without this read, a source that goes on past a used-up block would seem equal.
    if (pos_ == end_ && !original_ended_ && !fill()) return false;
    differs_ = pos_ < end_;  // the formatted text is shorter
    if (original_ != Disk::kBad) disk_.close(original_);
    original_ = Disk::kBad;
    if (differs_ && write_temp_) return start_temp();
  }
  return true;
}

void ChangeSink::discard() {
  if (temp_ != Disk::kBad) disk_.close(temp_);
  temp_ = Disk::kBad;
  // Goes by the name, so it still works after release_temp.
  if (!temp_name_.empty()) remove_own_temp(disk_, temp_name_);
}

// The part that agreed is copied from the source, read once more.
bool ChangeSink::start_temp() {
  if (!create_own_temp(disk_, dir_, temp_, temp_name_)) {
    temp_ = Disk::kBad;
    return fail("could not create a temporary file in " + (dir_.empty() ? "." : dir_) + ": " +
                disk_.last_error());
  }
  std::uint64_t left = matched_;
  if (left == 0) return true;
  Disk::Handle in = Disk::kBad;
  if (!disk_.open_read(source_, in)) return fail("could not open: " + disk_.last_error());
  bool ok = true;
  while (ok && left > 0) {
    // For 70000 matching bytes: 65536, then 4464.
    std::size_t want = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    long n = disk_.read(in, buf_.get(), want);
    // Zero bytes with some still due would otherwise loop forever.
    if (n <= 0) {
      ok = fail(n < 0 ? "could not read: " + disk_.last_error()
                      : std::string("could not read: the file got shorter while it was read"));
      break;
    }
    ok = put(buf_.get(), static_cast<std::size_t>(n));
    left -= static_cast<std::uint64_t>(n);
  }
  disk_.close(in);
  return ok;
}

bool ChangeSink::put(const char* data, std::size_t n) {
  if (!disk_.write(temp_, data, n))
    return fail("could not write " + temp_name_ + ": " + disk_.last_error());
  written_ += n;
  return true;
}

}  // namespace ondrel::tree
