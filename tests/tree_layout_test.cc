// ondrel-tree --exact writes exactly what ondrel writes, byte for byte: the
// examples' expected layouts; the examples and a sample of /usr/include
// through both programs with each kind of setting. And the whole of
// /usr/include through ondrel-tree's own output against the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "engine/format.h"
#include "tree/tree_options.h"
#include "tree_support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::read_tree;
using test::run_tree_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(ONDREL_SOURCE_DIR) / "examples";
const fs::path kInclude = "/usr/include";

// Copies the regular files under `from` whose names the tree program takes
// by default (up to `limit` of them, in name order) into `to`, keeping
// their paths; returns those paths.
std::vector<std::string> copy_sources(const fs::path& from, const fs::path& to, std::size_t limit) {
  std::vector<std::string> names;
  for (auto it =
           fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    if (it->path().filename().string()[0] == '.') continue;
    auto ext = it->path().extension().string();
    if (ext != ".h" && ext != ".c" && ext != ".cpp" && ext != ".java" && ext != ".pc") continue;
    names.push_back(fs::relative(it->path(), from).generic_string());
  }
  std::sort(names.begin(), names.end());
  if (names.size() > limit) names.resize(limit);
  for (const auto& n : names) {
    fs::create_directories((to / n).parent_path());
    fs::copy_file(from / n, to / n);
  }
  return names;
}

TEST(TreeLayout, ExamplesAsTheirExpectedLayout) {
  TempDir dir;
  auto names = copy_sources(kExamples, dir / "ex", 1000);
  auto r = run_tree_in(dir.path(), "-q --exact ex");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    const fs::path expected = kExamples / "expected" / fs::path(n).filename();
    if (n.rfind("expected/", 0) == 0 || !fs::exists(expected)) continue;
    EXPECT_EQ(read_file(dir / "ex" / n), test::nl(read_file(expected)));
  }
}

// Each program on its own copy of the same files, with the same settings;
// under Wine the Windows builds of both, on fewer files, since each file
// starts the emulator once.
TEST(TreeLayout, SameBytesAsOndrelOnIncludeFiles) {
  struct Case {
    const char* tree_args;
    const char* ondrel_args;
  };
  const Case cases[] = {{"", ""}, {"-t -i 8", " 8 t"}, {"-i 2", " 2"}, {"-i 3 --tabs", " 3 t"}};
  const bool wine = test::on_windows();
  const char* bin = std::getenv("ONDREL_TEST_BIN");
  const std::string ondrel = bin && *bin ? bin : "'" + std::string(ONDREL_BIN) + "'";
  TempDir dir;
  auto names = copy_sources(kInclude, dir / "orig", wine ? 30 : 150);
  ASSERT_GE(names.size(), 30u);
  for (const auto& n : copy_sources(kExamples, dir / "orig" / "examples", 1000))
    names.push_back("examples/" + n);
  for (const Case& c : wine ? std::span(cases, 2) : std::span(cases)) {
    SCOPED_TRACE(c.tree_args);
    TempDir t, o;
    fs::copy(dir / "orig", t / "src", fs::copy_options::recursive);
    fs::copy(dir / "orig", o / "src", fs::copy_options::recursive);
    run_tree_in(t.path(), std::string("-q --no-backup --exact ") + c.tree_args + " src");
    for (const auto& n : names) {
      // ondrel is started in the file's directory, as its users do.
      fs::path file = o / "src" / n;
      std::string cmd = "cd '" + file.parent_path().string() + "' && " + ondrel + " '" +
                        file.filename().string() + "'" + c.ondrel_args + " >/dev/null 2>&1";
      ASSERT_NE(std::system(cmd.c_str()), -1);
      const std::string mine = read_file(t / "src" / n), theirs = read_file(file);
      EXPECT_TRUE(mine == theirs) << n << ": " << mine.size() << " and " << theirs.size()
                                  << " bytes";
    }
  }
}

// Every file of /usr/include that the program takes: formatted as the
// library formats it with the program's settings, or, where the library
// stops on a literal left open, left as it was and reported with its line.
TEST(TreeLayout, WholeIncludeTreeAsTheLibraryFormatsIt) {
  if (test::on_windows()) GTEST_SKIP() << "the host's tree, on the host";
  TempDir dir;
  auto names = copy_sources(kInclude, dir / "inc", 1u << 30);
  ASSERT_GE(names.size(), 1000u);
  auto r = run_tree_in(dir.path(), "-q --no-backup inc");
  EXPECT_TRUE(r.status == 0 || r.status == 2) << r.err;
  std::size_t failed = 0;
  for (const auto& n : names) {
    const std::string original = read_file(kInclude / n);
    Result f = format(original, tree::tree_settings());
    const std::string now = read_file(dir / "inc" / n);
    if (f.status == Status::open_literal) {
      ++failed;
      EXPECT_TRUE(now == original) << n;
      EXPECT_NE(r.err.find("inc/" + n + ": the string or character literal opened on line " +
                           std::to_string(line_of(original, f.literal_at)) + " "),
                std::string::npos)
          << n;
    } else {
      EXPECT_TRUE(now == f.text) << n;
    }
  }
  EXPECT_EQ(r.status, failed ? 2 : 0);
}

}  // namespace
}  // namespace ondrel
