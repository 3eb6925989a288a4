// The line-level difference is Myers' O(ND) algorithm in linear space (the
// middle snake, found from both ends), driven by an explicit stack so that
// a file of many changes cannot exhaust a thread's stack. A range whose
// edit distance grows past a bound is given as a whole replacement: still a
// correct diff, found in bounded time.
#include "tree/unified_diff.h"

#include <cstdint>
#include <vector>

namespace ondrel::tree {
namespace {

struct Lines {
  std::vector<std::string_view> text;  // each with its "\n", the last perhaps without
  std::vector<std::uint64_t> hash;
};

Lines split(std::string_view s) {
  Lines l;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('\n', start);
    end = end == std::string_view::npos ? s.size() : end + 1;
    std::string_view line = s.substr(start, end - start);
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : line) h = (h ^ ch) * 1099511628211ull;
    l.text.push_back(line);
    l.hash.push_back(h);
    start = end;
  }
  return l;
}

// Above this many steps from either end, a range is given as a replacement.
constexpr long kMaxSteps = 4096;

class Differ {
 public:
  Differ(const Lines& a, const Lines& b)
      : a_(a), b_(b), removed(a.text.size(), false), added(b.text.size(), false) {}

  void run() {
    struct Range {
      long x0, x1, y0, y1;
    };
    std::vector<Range> todo{
        {0, static_cast<long>(a_.text.size()), 0, static_cast<long>(b_.text.size())}};
    while (!todo.empty()) {
      Range r = todo.back();
      todo.pop_back();
      while (r.x0 < r.x1 && r.y0 < r.y1 && same(r.x0, r.y0)) ++r.x0, ++r.y0;
      while (r.x0 < r.x1 && r.y0 < r.y1 && same(r.x1 - 1, r.y1 - 1)) --r.x1, --r.y1;
      if (r.x0 == r.x1 || r.y0 == r.y1) {
        replace(r.x0, r.x1, r.y0, r.y1);
        continue;
      }
      long x, y, u, v;
      if (!middle_snake(r.x0, r.x1, r.y0, r.y1, x, y, u, v)) {
        replace(r.x0, r.x1, r.y0, r.y1);
        continue;
      }
      todo.push_back({r.x0 + u, r.x1, r.y0 + v, r.y1});
      todo.push_back({r.x0, r.x0 + x, r.y0, r.y0 + y});
    }
  }

  const Lines &a_, &b_;
  std::vector<bool> removed, added;

 private:
  bool same(long i, long j) const { return a_.hash[i] == b_.hash[j] && a_.text[i] == b_.text[j]; }
  void replace(long x0, long x1, long y0, long y1) {
    for (long i = x0; i < x1; ++i) removed[i] = true;
    for (long j = y0; j < y1; ++j) added[j] = true;
  }
  // The snake (x, y) to (u, v), relative to the range, that a shortest
  // edit script of a range with no common first or last line passes
  // through; false when the script is longer than the bound.
  bool middle_snake(long x0, long x1, long y0, long y1, long& x, long& y, long& u, long& v) {
    const long n = x1 - x0, m = y1 - y0, total = n + m, w = n - m;
    const long z = 2 * std::min(n, m) + 2;
    fwd_.assign(z, 0);
    bwd_.assign(z, 0);
    auto at = [z](std::vector<long>& vec, long k) -> long& { return vec[((k % z) + z) % z]; };
    const long steps = total / 2 + (total % 2 != 0);
    for (long h = 0; h <= steps; ++h) {
      if (h > kMaxSteps) return false;
      for (int pass = 0; pass < 2; ++pass) {
        const bool forward = pass == 0;
        std::vector<long>& c = forward ? fwd_ : bwd_;
        std::vector<long>& d = forward ? bwd_ : fwd_;
        const long lo = -(h - 2 * std::max(0L, h - m)), hi = h - 2 * std::max(0L, h - n);
        for (long k = lo; k <= hi; k += 2) {
          long a = (k == -h || (k != h && at(c, k - 1) < at(c, k + 1))) ? at(c, k + 1)
                                                                        : at(c, k - 1) + 1;
          long b = a - k;
          const long s = a, t = b;
          if (forward) {
            while (a < n && b < m && same(x0 + a, y0 + b)) ++a, ++b;
          } else {
            while (a < n && b < m && same(x1 - 1 - a, y1 - 1 - b)) ++a, ++b;
          }
          at(c, k) = a;
          const long q = -(k - w);
          const long o = forward ? 1 : 0;
          if (total % 2 == o && q >= -(h - o) && q <= h - o && at(c, k) + at(d, q) >= n) {
            if (forward) {
              x = s, y = t, u = a, v = b;
            } else {
              x = n - a, y = m - b, u = n - s, v = m - t;
            }
            return true;
          }
        }
      }
    }
    return false;
  }

  std::vector<long> fwd_, bwd_;
};

struct Block {
  long x0, x1, y0, y1;  // removed lines [x0, x1) of the first text, added [y0, y1)
};

}  // namespace

void unified_diff(std::string_view before, std::string_view after, const std::string& name,
                  bool colour, std::string& out) {
  if (before == after) return;
  const Lines a = split(before), b = split(after);
  Differ diff(a, b);
  diff.run();

  std::vector<Block> blocks;
  const long n = static_cast<long>(a.text.size()), m = static_cast<long>(b.text.size());
  for (long i = 0, j = 0; i < n || j < m;) {
    if (i < n && j < m && !diff.removed[i] && !diff.added[j]) {
      ++i, ++j;
      continue;
    }
    Block blk{i, i, j, j};
    while (i < n && diff.removed[i]) ++i;
    while (j < m && diff.added[j]) ++j;
    blk.x1 = i, blk.y1 = j;
    blocks.push_back(blk);
  }

  const char* red = colour ? "\x1b[31m" : "";
  const char* green = colour ? "\x1b[32m" : "";
  const char* cyan = colour ? "\x1b[36m" : "";
  const char* bold = colour ? "\x1b[1m" : "";
  const char* reset = colour ? "\x1b[m" : "";
  out += bold;
  out += "--- a/" + name + reset + "\n";
  out += bold;
  out += "+++ b/" + name + reset + "\n";

  auto line = [&](char mark, const char* paint, std::string_view text) {
    out += paint;
    out += mark;
    bool ends = !text.empty() && text.back() == '\n';
    out.append(text.data(), text.size() - (ends ? 1 : 0));
    out += reset;
    out += '\n';
    if (!ends) out += "\\ No newline at end of file\n";
  };
  constexpr long kContext = 3;
  for (std::size_t first = 0; first < blocks.size();) {
    std::size_t last = first;
    while (last + 1 < blocks.size() && blocks[last + 1].x0 - blocks[last].x1 <= 2 * kContext)
      ++last;
    const long xs = std::max(0L, blocks[first].x0 - kContext);
    const long ys = blocks[first].y0 - (blocks[first].x0 - xs);
    const long xe = std::min(n, blocks[last].x1 + kContext);
    const long ye = blocks[last].y1 + (xe - blocks[last].x1);
    const long xlen = xe - xs, ylen = ye - ys;
    out += cyan;
    out += "@@ -" + std::to_string(xlen ? xs + 1 : xs) + "," + std::to_string(xlen) + " +" +
           std::to_string(ylen ? ys + 1 : ys) + "," + std::to_string(ylen) + " @@";
    out += reset;
    out += '\n';
    long i = xs;
    for (std::size_t k = first; k <= last; ++k) {
      for (; i < blocks[k].x0; ++i) line(' ', "", a.text[i]);
      for (long r = blocks[k].x0; r < blocks[k].x1; ++r) line('-', red, a.text[r]);
      for (long s = blocks[k].y0; s < blocks[k].y1; ++s) line('+', green, b.text[s]);
      i = blocks[k].x1;
    }
    for (; i < xe; ++i) line(' ', "", a.text[i]);
    first = last + 1;
  }
}

}  // namespace ondrel::tree
