// Cutting the formatted text into groups of input lines by the marks.
#include "tree/line_map.h"

#include <cstring>

namespace ondrel::tree {

bool GroupSink::write(const char* data, std::size_t n) {
  if (failed_) return false;
  const char* end = data + n;
  while (data != end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = nl ? nl + 1 : end;
    out_.append(data, stop - data);
    data = stop;
    if (!nl) break;
    std::deque<Mark>& marks = marks_.marks();
    Mark m = Mark::split;
    if (!marks.empty()) {
      m = marks.front();
      marks.pop_front();
    }
    if (m == Mark::split) continue;
    // The input line that this line end ends.
    std::size_t in_end = line_end(in_line_);
    in_line_ = in_end;
    g_.in_ends.push_back(in_end);
    g_.out_ends.push_back(out_.size());
    if (m == Mark::clean && !emit(in_end, out_.size())) return false;
  }
  return true;
}

std::size_t GroupSink::line_end(std::size_t from) const {
  if (from < carry_.size()) {
    std::size_t at = carry_.find('\n', from);
    if (at != std::string::npos) return at + 1;
    from = carry_.size();
  }
  const char* p = blk_ + blk_from_ + (from - carry_.size());
  const char* end = blk_ + blk_n_;
  const char* nl = p < end ? static_cast<const char*>(std::memchr(p, '\n', end - p)) : nullptr;
  return nl ? static_cast<std::size_t>(nl + 1 - (blk_ + blk_from_)) + carry_.size() : size();
}

bool GroupSink::emit(std::size_t in_end, std::size_t out_end) {
  g_.first = first_;
  g_.lines = static_cast<long>(g_.in_ends.size());
  // A group that lies in the block is read there; one that began in an
  // earlier block is joined first.
  const std::size_t carried = carry_.size();
  if (carried == 0) {
    g_.input = std::string_view(blk_ + blk_from_, in_end);
  } else {
    if (in_end > carried) carry_.append(blk_ + blk_from_, in_end - carried);
    g_.input = std::string_view(carry_).substr(0, in_end);
  }
  g_.output = std::string_view(out_).substr(0, out_end);
  if (!user_.group(g_)) {
    failed_ = true;
    return false;
  }
  first_ += g_.lines;
  g_.in_ends.clear();
  g_.out_ends.clear();
  out_.erase(0, out_end);
  if (carried == 0) {
    blk_from_ += in_end;
  } else if (in_end >= carried) {
    blk_from_ += in_end - carried;
    carry_.clear();
  } else {
    carry_.erase(0, in_end);
  }
  in_line_ -= in_end;
  return true;
}

bool GroupSink::finish() {
  if (failed_) return false;
  // Input lines that no mark ended yet (the last one without a line end)
  // belong to the last group, with all the output that is left.
  const std::size_t total = size();
  std::size_t pos = in_line_;
  while (pos < total) {
    pos = line_end(pos);
    g_.in_ends.push_back(pos);
    g_.out_ends.push_back(out_.size());
  }
  // Output after the last input line end would go with no input line; the
  // layout writes none, but it is kept with the last line all the same.
  if (!g_.out_ends.empty()) g_.out_ends.back() = out_.size();
  if (g_.in_ends.empty() && out_.empty()) return true;
  return emit(total, out_.size());
}

}  // namespace ondrel::tree
