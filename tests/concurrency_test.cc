// Many runs of the program at once in one directory, where they share
// "QZ.$$$": on different files every file gets its own formatting, and on
// one file the result is the formatting of a complete earlier state.
#include <gtest/gtest.h>

#include <iterator>

#include "process.h"
#include "support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// A source of about 60 KB that names its file, and its formatting.
std::string source_of(int i) {
  std::string s, n = std::to_string(i);
  for (int k = 0; k < 2000; ++k) s += "f" + n + "()\n{\nif (x)\ny = " + n + ";\n}\n";
  return s;
}
std::string formatted_of(int i) {
  std::string s, n = std::to_string(i);
  for (int k = 0; k < 2000; ++k) s += "f" + n + "()\n{\n    if (x)\n        y = " + n + ";\n}\n";
  return s;
}

TEST(Concurrency, SixtyFourRunsOnSixtyFourFiles) {
  TempDir dir;
  const int n = 64;
  for (int i = 0; i < n; ++i) write_file(dir / ("f" + std::to_string(i) + ".c"), source_of(i));
  std::vector<test::Child> children;
  for (int i = 0; i < n; ++i) {
    children.push_back(test::start(dir.path(), {"f" + std::to_string(i) + ".c"}));
  }
  for (int i = 0; i < n; ++i) {
    auto r = test::finish(children[i]);
    EXPECT_EQ(r.status, 0) << "run " << i << ": " << r.out;
  }
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    std::string name = "f" + std::to_string(i);
    EXPECT_TRUE(read_file(dir / (name + ".c")) == formatted_of(i));
    EXPECT_TRUE(read_file(dir / (name + ".bak")) == source_of(i));
  }
  EXPECT_FALSE(test::fs::exists(dir / "QZ.$$$"));
  EXPECT_EQ(std::distance(test::fs::directory_iterator(dir.path()), {}), 2 * n)
      << "files other than the sources and their backups are left";
}

// Eight runs on one file, started in its directory or each in a directory
// of its own: they take turns at the end of the run, and each formats a
// complete state of the file. The runs meet at their ends for a moment
// only, so the meeting is repeated.
TEST(Concurrency, EightRunsOnOneFile) {
  for (int round = 0; round < 20; ++round) {
    const bool apart = round % 2 == 1;
    SCOPED_TRACE(apart ? "each from a directory of its own" : "all from the file's directory");
    TempDir dir;
    std::vector<TempDir> cwds(apart ? 8 : 0);
    // Formatting this text again changes nothing, so every complete earlier
    // state formats to the same text.
    const std::string source = source_of(7), formatted = formatted_of(7);
    write_file(dir / "one.c", source);
    std::vector<test::Child> children;
    for (int i = 0; i < 8; ++i) {
      children.push_back(apart ? test::start(cwds[i].path(), {(dir / "one.c").string()})
                               : test::start(dir.path(), {"one.c"}));
    }
    for (auto& child : children) {
      auto r = test::finish(child);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    EXPECT_TRUE(read_file(dir / "one.c") == formatted);
    // The backup is the state that the last run found: the original, or the
    // formatting of an earlier run.
    std::string backup = read_file(dir / "one.bak");
    EXPECT_TRUE(backup == source || backup == formatted);
    for (const auto& e : test::fs::directory_iterator(dir.path())) {
      std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "one.c" || name == "one.bak") << name << " is left";
    }
    for (const auto& cwd : cwds) EXPECT_TRUE(test::fs::is_empty(cwd.path()));
  }
}

}  // namespace
}  // namespace ondrel
