// The program killed at moments spread over its run on a large file: after
// each kill the source's name holds the complete original or the complete
// formatted text, never a partial file or none, and a backup, where there
// is one, is the complete original. Nothing is left that a later run trips
// over: the next run ends normally and leaves only the source and its
// backup. Both ways of keeping the run's own file are killed: unnamed until
// the end of the run, and named from the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <set>
#include <thread>

#include "process.h"
#include "support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using clock_type = std::chrono::steady_clock;

std::string repeat(const std::string& piece, int n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// About 22 MB of source and 33 MB of formatted text.
const std::string kSource = repeat("f()\n{\nif (x)\ny = 1;\n}\n", 1000000);
const std::string kFormatted = repeat("f()\n{\n    if (x)\n        y = 1;\n}\n", 1000000);

std::set<std::string> names_in(const test::fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : test::fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// The run's own files beside the source: "QZ", more, ".$$$".
int own_files(const test::fs::path& dir) {
  int n = 0;
  for (const auto& name : names_in(dir)) n += name.rfind("QZ", 0) == 0 && name != "QZ.$$$";
  return n;
}

std::chrono::nanoseconds time_one_run(const test::Limits& limits) {
  TempDir dir;
  write_file(dir / "big.c", kSource);
  auto t0 = clock_type::now();
  auto r = test::run_child(dir.path(), {"big.c"}, limits);
  auto whole = clock_type::now() - t0;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(dir / "big.c") == kFormatted);
  return whole;
}

void sleep_for(std::chrono::nanoseconds whole, double m) {
  std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::nanoseconds>(whole * m));
}

// The source's name holds one of the two texts, a backup the original.
void check_whole(const test::fs::path& dir, int& originals, int& formatteds) {
  ASSERT_TRUE(test::fs::exists(dir / "big.c")) << "the source's name is gone";
  std::string now = read_file(dir / "big.c");
  if (now == kSource) {
    ++originals;
  } else if (now == kFormatted) {
    ++formatteds;
  } else {
    FAIL() << "the source's name holds " << now.size() << " bytes of neither text";
  }
  if (test::fs::exists(dir / "big.bak")) {
    EXPECT_TRUE(read_file(dir / "big.bak") == kSource) << "the backup is not the whole original";
  }
}

// A later run ends normally and leaves the source, its backup and nothing
// else beside it, and no "QZ.$$$" where it ran.
void check_next_run(const test::fs::path& cwd, const test::fs::path& dir, const std::string& arg,
                    const test::Limits& limits) {
  auto r = test::run_child(cwd, {arg}, limits);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_file(dir / "big.c") == kFormatted);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"big.c", "big.bak"}));
  EXPECT_FALSE(test::fs::exists(cwd / "QZ.$$$"));
}

class Kill : public ::testing::TestWithParam<bool> {
 protected:
  test::Limits limits() const {
    test::Limits l;
    l.named_temp = GetParam();
    return l;
  }
};

TEST_P(Kill, SourceIsWholeAtEveryMoment) {
  const auto whole = time_one_run(limits());
  // Moments over the whole run, and closer together near its end, where
  // the backup is made and the formatted text takes the source's name.
  std::vector<double> moments;
  for (int k = 0; k < 12; ++k) moments.push_back(k / 12.0);
  for (int k = 0; k < 12; ++k) moments.push_back(0.88 + k * 0.02);

  int originals = 0, formatteds = 0, left = 0;
  for (double m : moments) {
    SCOPED_TRACE("killed at " + std::to_string(m) + " of a run");
    TempDir dir;
    write_file(dir / "big.c", kSource);
    auto child = test::start(dir.path(), {"big.c"}, limits());
    sleep_for(whole, m);
    ::kill(child.pid, SIGKILL);
    test::finish(child);
    check_whole(dir.path(), originals, formatteds);
    left += own_files(dir.path());
    check_next_run(dir.path(), dir.path(), "big.c", limits());
  }
  std::printf("%d kills found the original, %d the formatted text; %d left a file of their own\n",
              originals, formatteds, left);
  EXPECT_GT(originals, 0);
}

// Another run holds the lock of the source's directory (here the test, as a
// run would: flock on the directory) while this one formats the file from
// another current directory, and it is killed before or while it waits:
// the source is untouched. An unnamed own file leaves nothing behind; a
// named one is removed by the next run.
TEST_P(Kill, WhileAnotherRunHoldsTheLock) {
  const auto whole = time_one_run(limits());
  int left = 0;
  for (double m : {0.2, 0.5, 0.8, 1.2, 2.0}) {
    SCOPED_TRACE("killed at " + std::to_string(m) + " of a run");
    TempDir cwd, dir;
    write_file(dir / "big.c", kSource);
    int lock = ::open(dir.path().c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string arg = (dir / "big.c").string();
    auto child = test::start(cwd.path(), {arg}, limits());
    sleep_for(whole, m);
    ::kill(child.pid, SIGKILL);
    auto e = test::finish(child);
    EXPECT_EQ(e.signal, SIGKILL) << "the run ended without the lock";
    ::close(lock);
    EXPECT_TRUE(read_file(dir / "big.c") == kSource);
    EXPECT_FALSE(test::fs::exists(dir / "big.bak"));
    int own = own_files(dir.path());
    if (!GetParam()) EXPECT_EQ(own, 0) << "an unnamed file of the run's own got a name";
    left += own;
    check_next_run(cwd.path(), dir.path(), arg, limits());
  }
  std::printf("%d kills left a file of their own\n", left);
  if (GetParam()) EXPECT_GT(left, 0) << "the named file was never seen";
}

INSTANTIATE_TEST_SUITE_P(Temps, Kill, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

}  // namespace
}  // namespace ondrel
