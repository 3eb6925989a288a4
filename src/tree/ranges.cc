// Line ranges: joined once, then walked forward with the groups.
#include "tree/ranges.h"

#include <algorithm>

namespace ondrel::tree {

void Ranges::add(long first, long last) {
  if (last < first) return;
  list_.push_back({first, last});
  // The next list() or touches() sorts and joins again, which also sends the walk back to the
  // start.
  settled_ = false;
}

void Ranges::settle() {
  std::sort(list_.begin(), list_.end(),
            [](const LineRange& a, const LineRange& b) { return a.first < b.first; });
  std::vector<LineRange> joined;
  for (const LineRange& r : list_) {
    // The + 1 joins neighbours too: 3-5 and 6-9 become 3-9.
    if (!joined.empty() && r.first <= joined.back().last + 1) {
      // A range may lie inside the one before: 2-3 after 1-10 must leave the end at 10.
      joined.back().last = std::max(joined.back().last, r.last);
    } else {
      joined.push_back(r);
    }
  }
  list_ = std::move(joined);
  settled_ = true;
  at_ = 0;
}

bool Ranges::touches(long first, long last) {
  if (!settled_) settle();
  // The range last passed still reaches `first`, so the walk restarts.
  if (at_ > 0 && list_[at_ - 1].last >= first) at_ = 0;  // asked out of order
  while (at_ < list_.size() && list_[at_].last < first) ++at_;
  // With 3-5 and 10-12, asking for 6-9 stops at 10-12, which starts too late.
  return at_ < list_.size() && list_[at_].first <= last;
}

bool parse_range(const std::string& text, LineRange& range) {
  auto number = [](const std::string& s, long& v) {
    if (s.empty() || s.size() > 12) return false;
    v = 0;
    for (char ch : s) {
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    return v >= 1;
  };
  // Only the first colon splits, so "1:2:3" fails on its second number.
  auto colon = text.find(':');
  long a = 0, b = 0;
  if (colon == std::string::npos) {
    if (!number(text, a)) return false;
    b = a;
  } else if (!number(text.substr(0, colon), a) || !number(text.substr(colon + 1), b)) {
    return false;
  }
  if (b < a) return false;
  range = {a, b};
  return true;
}

}  // namespace ondrel::tree
