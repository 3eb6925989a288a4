// A comparison on threads of its own, for a large file on a machine with
// processors to spare. The two texts are cut in parts where the formatter
// says both stand at the same line start, and the parts are compared at
// once, each as a text of its own. Their verdicts are taken in order, and
// only where the part before ended with both sides at rest, so the result
// is the one comparison over the whole texts would give; where that cannot
// be told, the parts from there on go through one comparison in order.
// Memory stays bounded by the parts on their way and what the comparisons
// themselves hold.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "verify/comparison.h"
#include "verify/feed.h"

namespace ondrel::verify {

class Pipelined final : public Feed {
 public:
  explicit Pipelined(int threads = 1);
  ~Pipelined() override;
  Pipelined(const Pipelined&) = delete;
  Pipelined& operator=(const Pipelined&) = delete;

  void lend_source(const char* data, std::size_t n) override;
  void feed_output(const char* data, std::size_t n) override;
  void align(std::uint64_t source_bytes) override;
  // After the last bytes of both: waits for the comparison, true when the
  // two hold the same tokens. Memory that the comparison's threads could
  // not have is told here, on the caller's thread, as std::bad_alloc.
  bool finish();
  const Difference& difference() const { return difference_; }
  // How many parts' own verdicts were taken, after finish().
  std::uint64_t parts_alone() const { return parts_alone_; }

  // A part is cut at the first hint after this many source bytes, or
  // without one once it holds output_most_ bytes of output: more with
  // several threads, as hints come, than with one, where none are asked for.
  static constexpr std::size_t kPartFrom = 128 * 1024;

 private:
  struct Part {
    std::vector<std::string> source;  // in pieces
    std::string output;
    bool aligned = false;  // both ends cut at hints, or at the texts' ends: worth comparing alone
    bool at_hint = false;  // ends at a hint
    bool last = false;
    bool done = false;  // compared on its own, or not to be
    Comparison::Part verdict = Comparison::Part::unsure;
    std::uint64_t source_lines = 0, output_lines = 0;
    Difference difference;
  };

  void cut(std::uint64_t end, bool at_hint, bool last);
  void cut_if_full();
  std::string piece();
  void work();
  void compare(Part& p);
  void merge(Part& p);
  void stop();

  const std::size_t most_;  // parts on their way
  const std::size_t output_most_;
  const std::size_t reserve_;  // for a part's output, which is seldom more
  const std::uint64_t keep_;   // source bytes a cut with no hint may leave behind
  std::vector<std::thread> threads_;

  // The formatting thread's: the source from part_at_ on, in pieces of
  // kPiece bytes, and the output of the part being gathered.
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kSparePieces = 8;
  static constexpr std::size_t kSpareParts = 2;  // enough for the next cuts
  std::deque<std::string> pending_;
  std::vector<std::string> pieces_;  // spare ones
  std::unique_ptr<Part> gathering_;  // a spare part for the next cut
  std::uint64_t source_end_ = 0, part_at_ = 0;
  std::string output_;
  bool part_aligned_ = true;  // the part being gathered began at a hint

  std::mutex mu_;
  std::condition_variable work_cv_, room_cv_, done_cv_;
  std::deque<std::unique_ptr<Part>> parts_;   // the front is the next to merge
  std::vector<std::unique_ptr<Part>> spare_;  // merged, their room kept
  std::size_t next_compare_ = 0;              // in parts_, the next to compare
  bool merging_ = false, quit_ = false;

  // The merge's, in order, on whichever thread takes it.
  std::unique_ptr<Comparison> in_order_;  // from where a part's verdict could not be used
  std::uint64_t source_lines_ = 0, output_lines_ = 0;  // before in_order_ or the next part
  std::uint64_t order_source_ = 0, order_output_ = 0;  // the same, when in_order_ began
  std::atomic<bool> decided_ = false;                  // read by the threads that compare
  bool same_ = false;
  bool out_of_memory_ = false;
  std::uint64_t parts_alone_ = 0;
  Difference difference_;
};

}  // namespace ondrel::verify
