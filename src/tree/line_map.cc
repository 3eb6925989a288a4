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
    std::size_t at = in_.find('\n', in_line_);
    std::size_t in_end = at == std::string::npos ? in_.size() : at + 1;
    in_line_ = in_end;
    g_.in_ends.push_back(in_end - in_from_);
    g_.out_ends.push_back(out_.size());
    if (m == Mark::clean && !emit(in_end, out_.size())) return false;
  }
  return true;
}

bool GroupSink::emit(std::size_t in_end, std::size_t out_end) {
  g_.first = first_;
  g_.lines = static_cast<long>(g_.in_ends.size());
  g_.input = std::string_view(in_).substr(in_from_, in_end - in_from_);
  g_.output = std::string_view(out_).substr(0, out_end);
  if (!user_.group(g_)) {
    failed_ = true;
    return false;
  }
  first_ += g_.lines;
  g_.in_ends.clear();
  g_.out_ends.clear();
  out_.erase(0, out_end);
  in_from_ = in_end;
  // The bytes of groups handed on are dropped now and then, not each time.
  if (in_from_ > (64u << 10) && in_from_ * 2 > in_.size()) {
    in_.erase(0, in_from_);
    in_line_ -= in_from_;
    in_from_ = 0;
  }
  return true;
}

bool GroupSink::finish() {
  if (failed_) return false;
  // Input lines that no mark ended yet (the last one without a line end)
  // belong to the last group, with all the output that is left.
  std::size_t pos = in_line_;
  while (pos < in_.size()) {
    std::size_t at = in_.find('\n', pos);
    pos = at == std::string::npos ? in_.size() : at + 1;
    g_.in_ends.push_back(pos - in_from_);
    g_.out_ends.push_back(out_.size());
  }
  // Output after the last input line end would go with no input line; the
  // layout writes none, but it is kept with the last line all the same.
  if (!g_.out_ends.empty()) g_.out_ends.back() = out_.size();
  if (g_.in_ends.empty() && out_.empty()) return true;
  return emit(in_.size(), out_.size());
}

}  // namespace ondrel::tree
