// The formatting thread gathers the bytes of both sides into the part of
// the moment and hands it on at a hint or when it grows too large; the
// threads compare handed parts at once and take their verdicts in order.
#include "verify/pipelined.h"

#include <algorithm>
#include <new>

namespace ondrel::verify {
namespace {

// Both sides of a part go in by turns, the output in step with the
// source, so that neither waits long in the comparison's own buffers.
constexpr std::size_t kStep = 64 * 1024;

void feed_part(Comparison& c, const std::vector<std::string>& source, const std::string& output) {
  std::uint64_t total = 0;
  for (const std::string& s : source) total += s.size();
  if (total == 0) total = 1;  // an output with no source: all of it at the end
  std::uint64_t fed = 0;
  std::size_t out_fed = 0;
  for (const std::string& s : source) {
    for (std::size_t k = 0; k < s.size(); k += kStep) {
      const std::size_t n = std::min(kStep, s.size() - k);
      c.lend_source(s.data() + k, n);
      fed += n;
      const auto want = static_cast<std::size_t>(output.size() * fed / total);
      c.feed_output(output.data() + out_fed, want - out_fed);
      out_fed = want;
    }
  }
  c.feed_output(output.data() + out_fed, output.size() - out_fed);
  c.lend_source(nullptr, 0);  // the part's bytes go: what waits is kept
}

Difference shifted(Difference d, std::uint64_t source_lines, std::uint64_t output_lines) {
  d.source.line += source_lines;
  d.output.line += output_lines;
  return d;
}

}  // namespace

Pipelined::Pipelined(int threads)
    : most_(static_cast<std::size_t>(std::max(threads, 1)) + 1),
      output_most_(threads > 1 ? 512 * 1024 : 128 * 1024),
      reserve_(threads > 1 ? 320 * 1024 : output_most_),
      keep_(threads > 1 ? 4 * 1024 * 1024 : 0) {
  spare_.reserve(kSpareParts);  // a part on its way back cannot throw
  output_.reserve(reserve_);
  try {
    for (int k = 0; k < std::max(threads, 1); ++k) threads_.emplace_back(&Pipelined::work, this);
  } catch (...) {
    stop();
    throw;
  }
}

Pipelined::~Pipelined() { stop(); }

void Pipelined::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  work_cv_.notify_all();
  room_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

// A piece of the source, its room kept from parts that are done with it.
std::string Pipelined::piece() {
  if (pieces_.empty()) {
    std::string p;
    p.reserve(kPiece);
    return p;
  }
  std::string p = std::move(pieces_.back());
  pieces_.pop_back();
  p.clear();
  return p;
}

void Pipelined::lend_source(const char* data, std::size_t n) {
  source_end_ += n;
  while (n > 0) {
    if (pending_.empty() || pending_.back().size() == kPiece) pending_.push_back(piece());
    std::string& last = pending_.back();
    const std::size_t k = std::min(n, kPiece - last.size());
    last.append(data, k);
    data += k;
    n -= k;
  }
  cut_if_full();
}

void Pipelined::feed_output(const char* data, std::size_t n) {
  while (n > 0) {
    const std::size_t k = std::min(n, output_most_ - output_.size());
    output_.append(data, k);
    data += k;
    n -= k;
    cut_if_full();
  }
}

// With no hint for so long, the part goes as it is, its verdict to be
// taken by the comparison in order. Where hints may still come, it takes
// as much of the source as it holds output, but never leaves more behind
// than the formatter may read ahead of its output; with one thread, all of
// it. So what waits stays bounded, however much the text grows or shrinks.
void Pipelined::cut_if_full() {
  if (output_.size() < output_most_ && source_end_ - part_at_ < keep_ + output_most_) return;
  std::uint64_t end = std::min<std::uint64_t>(source_end_, part_at_ + output_most_);
  end = std::max(end, source_end_ - std::min(source_end_, keep_));
  cut(end, false, false);
}

void Pipelined::align(std::uint64_t source_bytes) {
  if (source_bytes >= part_at_ + kPartFrom && source_bytes <= source_end_)
    cut(source_bytes, true, false);
}

// The part of the moment, from part_at_ to `end` of the source, goes on.
// One that ends at a hint (or at the end) and began at one can be compared
// alone.
void Pipelined::cut(std::uint64_t end, bool at_hint, bool last) {
  std::unique_ptr<Part> p = std::move(gathering_);
  if (!p) p = std::make_unique<Part>();
  p->aligned = part_aligned_ && at_hint;
  p->at_hint = at_hint;
  p->last = last;
  for (std::uint64_t need = end - part_at_; need > 0;) {
    std::string& front = pending_.front();
    if (front.size() <= need) {
      need -= front.size();
      p->source.push_back(std::move(front));
      pending_.pop_front();
    } else {
      p->source.push_back(piece());
      p->source.back().assign(front, 0, static_cast<std::size_t>(need));
      front.erase(0, static_cast<std::size_t>(need));
      need = 0;
    }
  }
  p->output.swap(output_);
  part_at_ = end;
  part_aligned_ = at_hint;
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_cv_.wait(lock, [this] { return parts_.size() < most_ || quit_; });
    parts_.push_back(std::move(p));
    if (!spare_.empty()) {
      gathering_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  work_cv_.notify_one();  // one thread takes it
  // The room of a part done with goes to the next.
  if (gathering_) {
    // Only as many as the source read ahead may soon want: more would be
    // memory held for nothing.
    for (std::string& s : gathering_->source) {
      if (pieces_.size() < kSparePieces) pieces_.push_back(std::move(s));
    }
    gathering_->source.clear();
    output_.swap(gathering_->output);
  }
  output_.clear();
  output_.reserve(reserve_);
}

// Taking verdicts in order goes first, as it frees memory; then a part is
// compared. One thread takes verdicts at a time.
void Pipelined::work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (quit_) return;
    if (!merging_ && !parts_.empty() && parts_.front()->done) {
      merging_ = true;
      std::unique_ptr<Part> p = std::move(parts_.front());
      parts_.pop_front();
      --next_compare_;
      lock.unlock();
      try {
        merge(*p);
      } catch (const std::bad_alloc&) {
        in_order_.reset();
        out_of_memory_ = decided_ = true;
      }
      // Kept, with the room of its texts, for a part to come.
      Part kept;
      kept.source = std::move(p->source);
      kept.output = std::move(p->output);
      *p = std::move(kept);
      lock.lock();
      if (spare_.size() < kSpareParts) spare_.push_back(std::move(p));
      p.reset();
      merging_ = false;
      room_cv_.notify_one();
      if (parts_.empty()) done_cv_.notify_all();
      continue;
    }
    if (next_compare_ < parts_.size()) {
      Part& p = *parts_[next_compare_++];
      const bool skip = !p.aligned || decided_;
      lock.unlock();
      if (!skip) compare(p);
      lock.lock();
      p.done = true;
      continue;
    }
    // No thread waits for another's merge or comparison: each that ends
    // one looks for the next merge itself, and a new part wakes one.
    work_cv_.wait(lock);
  }
}

void Pipelined::compare(Part& p) {
  try {
    Comparison c;
    feed_part(c, p.source, p.output);
    if (p.last) {
      p.verdict = c.finish() ? Comparison::Part::same : Comparison::Part::differ;
    } else {
      p.verdict = c.finish_part();
    }
    p.source_lines = c.source_lines();
    p.output_lines = c.output_lines();
    if (p.verdict == Comparison::Part::differ) p.difference = c.difference();
  } catch (const std::bad_alloc&) {
    p.verdict = Comparison::Part::unsure;  // the comparison in order takes it
  }
}

// A part's own verdict holds for the whole texts where all before it was
// the same on both sides and ended at rest, as a text's start is: so it is
// taken only in order, and never while the comparison in order runs. The
// parts from one that could not be told alone go through that one, which
// is let go again once it comes to rest at a hint. It is asked only there:
// to tell, it lexes all it holds, and a side that runs far ahead would
// then be lexed ahead of the other, where lines alike are no longer taken
// whole.
void Pipelined::merge(Part& p) {
  if (decided_) return;
  if (!in_order_) {
    if (p.verdict == Comparison::Part::same) {
      ++parts_alone_;
      source_lines_ += p.source_lines;
      output_lines_ += p.output_lines;
      if (p.last) decided_ = same_ = true;
      return;
    }
    if (p.verdict == Comparison::Part::differ) {
      ++parts_alone_;
      difference_ = shifted(p.difference, source_lines_, output_lines_);
      decided_ = true;
      return;
    }
    in_order_ = std::make_unique<Comparison>();
    order_source_ = source_lines_;
    order_output_ = output_lines_;
  }
  feed_part(*in_order_, p.source, p.output);
  if (p.last) {
    same_ = in_order_->finish();
    if (!same_) difference_ = shifted(in_order_->difference(), order_source_, order_output_);
    decided_ = true;
    in_order_.reset();
  } else if (p.at_hint && in_order_->at_rest()) {
    source_lines_ = order_source_ + in_order_->source_lines();
    output_lines_ = order_output_ + in_order_->output_lines();
    in_order_.reset();
  }
}

bool Pipelined::finish() {
  cut(source_end_, true, true);
  {
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait(lock, [this] { return parts_.empty() && !merging_; });
  }
  stop();
  if (out_of_memory_) throw std::bad_alloc();
  return same_;
}

}  // namespace ondrel::verify
