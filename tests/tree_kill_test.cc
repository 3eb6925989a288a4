// ondrel-tree killed at moments spread over its run on a large batch:
// after each kill every source holds its complete original or its complete
// formatted text and every backup is a complete original; a later run
// removes what the dead run left and finishes the work.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "process.h"
#include "tree_support.h"

namespace ondrel {
namespace {

using test::make_tree;
using test::read_tree;
using test::TempDir;
namespace fs = std::filesystem;

std::string repeat(const std::string& piece, int n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(TreeKill, EverySourceIsWholeAtEveryMoment) {
  // 1,100 files of about 11 KB in 10 directories: two groups.
  const std::string raw = repeat("f()\n{\nif (x)\ny = 1;\n}\n", 500);
  const std::string done = repeat("f()\n{\n    if (x)\n        y = 1;\n}\n", 500);
  std::map<std::string, std::string> files;
  for (int k = 0; k < 1100; ++k)
    files["d" + std::to_string(k % 10) + "/f" + std::to_string(k) + ".c"] = raw;
  const std::string bin = (fs::path(ONDREL_BIN).parent_path() / "ondrel-tree").string();

  using clock = std::chrono::steady_clock;
  std::chrono::nanoseconds whole{};
  {
    TempDir dir;
    make_tree(dir.path(), files);
    auto t0 = clock::now();
    auto r = test::run_child(dir.path(), {"-q", "."}, {}, bin);
    whole = clock::now() - t0;
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_tree(dir.path()).size(), 2200u);
  }

  // Half the kills at moments spread over a run's time, most of them while
  // texts are formatted and synced; the other half once a given number of
  // backups stand in the first directory, during the renames, where the
  // clock alone seldom lands on a loaded machine.
  auto backups_in = [](const fs::path& d) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) {
      if (e.path().extension() == ".bak") ++n;
    }
    return n;
  };
  int originals = 0, formatteds = 0;
  for (int k = 0; k < 16; ++k) {
    TempDir dir;
    make_tree(dir.path(), files);
    auto child = test::start(dir.path(), {"-q", "."}, {}, bin);
    std::string moment;
    if (k < 8) {
      moment = "at " + std::to_string(k / 8.0) + " of a run";
      std::this_thread::sleep_for(
          std::chrono::duration_cast<std::chrono::nanoseconds>(whole * (k / 8.0)));
    } else {
      // A finished run has every backup: the wait always ends.
      const std::size_t wanted = 1 + (k - 8) * 15;
      moment = "at " + std::to_string(wanted) + " backups in d0";
      const auto give_up = clock::now() + std::chrono::seconds(120);
      while (backups_in(dir / "d0") < wanted && clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a core for the run
    }
    SCOPED_TRACE("killed " + moment);
    ::kill(child.pid, SIGKILL);
    test::finish(child);

    for (const auto& [name, text] : read_tree(dir.path())) {
      if (files.count(name)) {
        if (text == raw) {
          ++originals;
        } else if (text == done) {
          ++formatteds;
        } else {
          FAIL() << name << " holds " << text.size() << " bytes of neither text";
        }
      } else if (name.size() > 4 && name.substr(name.size() - 4) == ".bak") {
        EXPECT_TRUE(text == raw) << name << " is not the whole original";
      }
    }
    for (const auto& [name, text] : files) EXPECT_TRUE(fs::exists(dir / name)) << name;

    auto again = test::run_child(dir.path(), {"-q", "."}, {}, bin);
    EXPECT_EQ(again.status, 0);
    std::size_t sources = 0, other = 0;
    for (const auto& [name, text] : read_tree(dir.path())) {
      if (files.count(name)) {
        ++sources;
        EXPECT_TRUE(text == done) << name;
      } else if (name.substr(name.size() - 4) != ".bak") {
        ++other;
        ADD_FAILURE() << "left behind: " << name;
      }
    }
    EXPECT_EQ(sources, files.size());
    EXPECT_EQ(other, 0u);
  }
  std::printf("kills found %d originals and %d formatted texts\n", originals, formatteds);
  EXPECT_GT(originals, 0);
  EXPECT_GT(formatteds, 0);
}

}  // namespace
}  // namespace ondrel
