// Line ranges of a file, and the stage that writes the formatted text of
// the groups they touch and the input bytes of every other group.
#pragma once

#include <string>
#include <vector>

#include "io/stream.h"
#include "tree/line_map.h"

namespace ondrel::tree {

struct LineRange {
  long first = 1, last = 1;  // input line numbers from 1, both included
};

// Sorted, with overlapping and adjoining ranges joined.
class Ranges {
 public:
  void add(long first, long last);
  bool empty() const { return list_.empty(); }
  const std::vector<LineRange>& list() {
    if (!settled_) settle();
    return list_;
  }
  // Whether a range takes any of the lines first .. last. Asked with lines
  // that only go forward, it walks the list once.
  bool touches(long first, long last);

 private:
  void settle();
  std::vector<LineRange> list_;
  bool settled_ = true;
  std::size_t at_ = 0;
};

// "N:M" (or "N" for one line), N and M from 1 and N <= M.
bool parse_range(const std::string& text, LineRange& range);

class RangeWriter final : public GroupUser {
 public:
  RangeWriter(Ranges& ranges, Sink& out) : ranges_(ranges), out_(out) {}
  bool group(const Group& g) override {
    std::string_view text =
        g.lines > 0 && ranges_.touches(g.first, g.first + g.lines - 1) ? g.output : g.input;
    return text.empty() || out_.write(text.data(), text.size());
  }

 private:
  Ranges& ranges_;
  Sink& out_;
};

}  // namespace ondrel::tree
