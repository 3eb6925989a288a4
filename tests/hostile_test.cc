// Inputs built to hurt: binary files, runs of odd bytes, huge lines, deep
// nesting, endless comments and headers. Each run ends with status 0 or 90
// in bounded memory, and on status 0 changes nothing but whitespace.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "../fuzz/property.h"
#include "engine/format.h"
#include "support.h"
#include "verify/pipelined.h"

// Every allocation of this test program is counted, so that a run's peak of
// heap memory can be measured in-process.
namespace {
std::atomic<long long> heap_now{0}, heap_peak{0};
void* counted(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  long long now = heap_now += static_cast<long long>(malloc_usable_size(p));
  long long peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  heap_now -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace ondrel {
namespace {

// Keeps only the characters that formatting must not change, so that
// outputs far larger than their input (deep nesting writes indentation that
// grows with the depth on every line) need no memory of their own.
class VisibleSink final : public Sink {
 public:
  bool write(const char* data, std::size_t n) override {
    bytes += n;
    for (std::size_t i = 0; i < n; ++i) {
      char ch = data[i];
      if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '*') kept += ch;
    }
    return true;
  }
  std::string kept;
  long long bytes = 0;
};

std::string repeat(std::string_view piece, long n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (long i = 0; i < n; ++i) s += piece;
  return s;
}

struct Hostile {
  const char* name;
  std::function<std::string()> make;
  Settings settings;
};

Settings with(int indent, bool tabs) {
  Settings s;
  s.indent = indent;
  s.use_tabs = tabs;
  return s;
}

std::vector<Hostile> cases() {
  return {
      {"the program's own executable", [] { return test::read_file(ONDREL_BIN); }, {}},
      // Without its quote bytes it is not stopped by a literal too long.
      {"the program's own executable without quotes",
       [] {
         std::string s = test::read_file(ONDREL_BIN);
         for (char& ch : s) {
           if (ch == '"' || ch == '\'') ch = 'q';
         }
         return s;
       },
       {}},
      {"only NUL bytes", [] { return std::string(1 << 20, '\0'); }, {}},
      {"only byte 255", [] { return std::string(1 << 20, '\xff'); }, {}},
      {"only carriage returns", [] { return std::string(1 << 20, '\r'); }, {}},
      {"only Ctrl-Z", [] { return std::string(1 << 20, '\x1a'); }, {}},
      {"a 10 MB line", [] { return repeat("a = b + c ", 1 << 20); }, {}},
      {"a 10 MB line of one word", [] { return std::string(10 << 20, 'x'); }, {}},
      // Each "{" ends a line one level deeper, so the output grows with the
      // square of the depth: at one column a level with tabs, 100,000 levels
      // write about 600 MB of tabs, which the sink does not keep.
      {"100,000 nested braces", [] { return repeat("{", 100000); }, with(1, true)},
      {"100,000 nested braces, one a line", [] { return repeat("{\n", 100000); }, with(1, true)},
      {"100,000 closing braces", [] { return repeat("}", 100000); }, {}},
      {"100,000 closing braces, one a line", [] { return repeat("}\n", 100000); }, {}},
      // Each body-less if indents the next line one level deeper.
      {"100,000 if heads without bodies", [] { return repeat("if (x)\n", 100000); }, with(1, true)},
      {"100,000 if heads in braces", [] { return "f()\n{\n" + repeat("if (x) {\n", 100000); },
       with(1, true)},
      {"100,000 else without if", [] { return repeat("else\n", 100000); }, with(1, true)},
      {"100,000 open parentheses", [] { return repeat("(", 100000); }, {}},
      {"100,000 case labels", [] { return repeat("case 1:\n", 100000); }, {}},
      {"a 1 MB for header without ;", [] { return "for (" + repeat("i < n, ", 150000); }, {}},
      {"a 1 MB for header without ; closed",
       [] { return "for (" + repeat("(i) ", 250000) + ")\nx;\n"; },
       {}},
      {"a 10 MB unterminated block comment",
       [] { return "/*" + repeat(" * a comment line\n", 600000); },
       {}},
      {"a 10 MB unterminated one-line block comment",
       [] { return "/*" + std::string(10 << 20, 'c'); },
       {}},
      {"a 10 MB line comment", [] { return "// " + std::string(10 << 20, 'c') + "\n"; }, {}},
      {"an unterminated string", [] { return "s = \"" + std::string(1 << 20, 's'); }, {}},
      {"a 1 MB preprocessor line", [] { return "#define X " + std::string(1 << 20, 'x'); }, {}},
      {"a long run of backslashes", [] { return std::string(1 << 20, '\\'); }, {}},
      {"an SQL statement of 2,000 ever deeper lines",
       [] {
         std::string s = "f()\n{\nEXEC SQL SELECT a\n";
         for (int i = 1; i <= 2000; ++i) s += std::string(2 * i, ' ') + "x" + "\n";
         return s + ";\n}\n";
       },
       {}},
      {"10,000 SQL statements with 40 ever deeper lines each",
       [] {
         std::string s;
         for (int k = 0; k < 10000; ++k) {
           s += "EXEC SQL SELECT a\n";
           for (int i = 1; i <= 40; ++i) s += std::string(2 * i, ' ') + "b\n";
           s += ";\n";
         }
         return s;
       },
       {}},
      {"an unterminated SQL statement",
       [] { return "EXEC SQL " + repeat("a\n  b\n", 500000); },
       {}},
      {"100,000 declare sections opened",
       [] { return repeat("EXEC SQL BEGIN DECLARE SECTION;\n", 100000); },
       {}},
  };
}

TEST(Hostile, EndsWellInBoundedMemory) {
  for (const auto& h : cases()) {
    SCOPED_TRACE(h.name);
    std::string input = h.make();
    MemorySource in(input);
    VisibleSink out;
    out.kept.reserve(input.size());  // not to be counted as the formatter's
    std::string report;
    report.reserve(4096);
    long long before = heap_now.load();
    heap_peak = before;
    Status status = format_stream(in, out, h.settings, report);
    long long used = heap_peak.load() - before;
    EXPECT_TRUE(status == Status::ok || status == Status::too_long)
        << "status " << static_cast<int>(status);
    // Memory grows with the longest line and the deepest nesting, not with
    // the length of the input; these inputs stay far below this.
    EXPECT_LT(used, 64ll << 20) << "heap used: " << used;
    std::printf("%-55s status %2d, %9zu bytes in, %11lld out, %6lld KB of heap\n", h.name,
                static_cast<int>(status), input.size(), out.bytes, used / 1024);
    if (status == Status::ok) {
      std::string_view kept = input;
      while (!kept.empty() && kept.back() == 26) kept.remove_suffix(1);
      EXPECT_TRUE(out.kept == fuzz::visible(kept)) << "more than whitespace changed";
    }
  }
}

// A formatted text much shorter than its source (blanks at line ends
// dropped), or much longer, compared on the comparison's threads with no
// hint where to cut: what the comparison holds stays bounded, not a share
// of the file.
TEST(Hostile, ACheckOfAShorterTextHoldsBoundedMemory) {
  std::string source, output;
  for (int k = 0; k < 1000; ++k) {
    source += "int a;" + std::string(58, ' ') + "\n";
    output += "int a;\n";
  }
  // One thread, as where no hints come, and two, as where they may.
  for (int threads : {1, 2}) {
    for (bool shrinks : {true, false}) {
      SCOPED_TRACE(std::to_string(threads) + (shrinks ? " threads, shorter" : " threads, longer"));
      const std::string& a = shrinks ? source : output;
      const std::string& b = shrinks ? output : source;
      long long before = heap_now.load();
      heap_peak = before;
      {
        verify::Pipelined p(threads);
        for (int k = 0; k < 1000; ++k) {  // 64 MB of the longer text
          p.lend_source(a.data(), a.size());
          p.feed_output(b.data(), b.size());
        }
        EXPECT_TRUE(p.finish());
      }
      const long long used = heap_peak.load() - before;
      EXPECT_LT(used, 16ll << 20) << "heap used: " << used;
    }
  }
}

}  // namespace
}  // namespace ondrel
