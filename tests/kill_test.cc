// The program killed at moments spread over its run on a large file: after
// each kill the source's name holds the complete original or the complete
// formatted text, never a partial file or none, and a backup, where there
// is one, is the complete original.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "process.h"
#include "support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::string repeat(const std::string& piece, int n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(Kill, SourceIsWholeAtEveryMoment) {
  // About 22 MB of source and 33 MB of formatted text.
  const std::string source = repeat("f()\n{\nif (x)\ny = 1;\n}\n", 1000000);
  const std::string formatted = repeat("f()\n{\n    if (x)\n        y = 1;\n}\n", 1000000);

  using clock = std::chrono::steady_clock;
  std::chrono::nanoseconds whole{};
  {
    TempDir dir;
    write_file(dir / "big.c", source);
    auto t0 = clock::now();
    auto r = test::run_child(dir.path(), {"big.c"});
    whole = clock::now() - t0;
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(read_file(dir / "big.c") == formatted);
  }

  // Moments over the whole run, and closer together near its end, where
  // the backup is made and the formatted text takes the source's name.
  std::vector<double> moments;
  for (int k = 0; k < 12; ++k) moments.push_back(k / 12.0);
  for (int k = 0; k < 12; ++k) moments.push_back(0.88 + k * 0.02);

  int originals = 0, formatteds = 0;
  for (double m : moments) {
    SCOPED_TRACE("killed at " + std::to_string(m) + " of a run");
    TempDir dir;
    write_file(dir / "big.c", source);
    auto child = test::start(dir.path(), {"big.c"});
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(whole * m));
    ::kill(child.pid, SIGKILL);
    test::finish(child);

    ASSERT_TRUE(test::fs::exists(dir / "big.c")) << "the source's name is gone";
    std::string now = read_file(dir / "big.c");
    if (now == source) {
      ++originals;
    } else if (now == formatted) {
      ++formatteds;
    } else {
      FAIL() << "the source's name holds " << now.size() << " bytes of neither text";
    }
    if (test::fs::exists(dir / "big.bak")) {
      EXPECT_TRUE(read_file(dir / "big.bak") == source) << "the backup is not the whole original";
    }
  }
  std::printf("%d kills found the original, %d the formatted text\n", originals, formatteds);
  EXPECT_GT(originals, 0);
}

}  // namespace
}  // namespace ondrel
