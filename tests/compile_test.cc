// Formatted code compiles to the same program: a copy of GoogleTest's
// sources and of this project's own, formatted file by file with the real
// program, must give object files with the same code and data as the
// untouched copy. Only line numbers may change, so __LINE__ is pinned.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "real_code.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const fs::path kGoogleTest = "/usr/src/googletest";

// Runs a shell command; its standard output and error go to `out`.
int shell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  std::string text;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = ::pclose(p);
  if (out) *out = std::move(text);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string in_quotes(const fs::path& p) { return "'" + p.string() + "'"; }

// A translation unit: its tree (a folder of the copies), its path in the
// tree, and what it needs on the command line.
struct Unit {
  std::string tree;
  std::string path;
  std::string flags;
};

const char* const kGtestFlags =
    "-std=c++17 -Igoogletest/include -Igoogletest -Igooglemock/include -Igooglemock";

// The units of GoogleTest: both libraries whole, and tests and samples that
// use their macros in many ways. The heavy ones come first, so that the
// pool ends together.
std::vector<Unit> googletest_units() {
  std::vector<Unit> units;
  const char* paths[] = {
      "googletest/src/gtest-all.cc",
      "googletest/test/gtest-typed-test_test.cc",
      "googletest/test/googletest-port-test.cc",
      "googlemock/src/gmock-all.cc",
      "googlemock/test/gmock-cardinalities_test.cc",
      "googletest/test/googletest-message-test.cc",
      "googletest/samples/sample6_unittest.cc",
      "googletest/samples/sample10_unittest.cc",
      "googletest/samples/sample1_unittest.cc",
      "googletest/samples/sample1.cc",
      "googlemock/test/gmock-pp_test.cc",
  };
  for (const char* p : paths) units.push_back({"googletest", p, kGtestFlags});
  return units;
}

// The smaller set for the sanitizer build, where the formatting is what is
// under test and compiling is the same work as in the optimised build.
std::vector<Unit> googletest_units_sanitized() {
  std::vector<Unit> units;
  for (const char* p : {"googletest/samples/sample1_unittest.cc", "googletest/samples/sample1.cc",
                        "googlemock/test/gmock-pp_test.cc"})
    units.push_back({"googletest", p, kGtestFlags});
  return units;
}

// Every source of the program for this platform.
std::vector<Unit> own_units(const fs::path& tree) {
  std::vector<Unit> units;
  for (const fs::path& p : test::files_under(tree / "src", [](const fs::path& f) {
         return f.extension() == ".cc" && f.filename() != "disk_win32.cc";
       }))
    units.push_back({"ondrel", fs::relative(p, tree).string(), "-std=c++20 -Isrc"});
  return units;
}

// Formats every C and C++ file of a tree in place with the real program.
// Returns what went wrong, or "".
std::string format_tree(const fs::path& tree) {
  std::vector<fs::path> files = test::files_under(tree, [](const fs::path& p) {
    return test::has_extension(p, {".c", ".h", ".cc", ".cpp", ".hpp", ".inc"});
  });
  test::Findings failed;
  test::parallel_for(files.size(), [&](std::size_t i) {
    std::string out;
    const std::string cmd = "cd " + in_quotes(files[i].parent_path()) + " && '" ONDREL_BIN "' " +
                            in_quotes(files[i].filename());
    int status = shell(cmd, &out);
    // A literal too long leaves the file as it was: nothing to compare.
    if (status != 0 && status != 90)
      failed.add(i, files[i].string() + ": status " + std::to_string(status) + "\n" + out);
  });
  if (files.empty()) return "no C or C++ files under " + tree.string();
  return failed.list();
}

// The compiler's first few error lines, each with the line it shows.
std::string first_errors(const std::string& out) {
  std::string kept;
  int shown = 0;
  std::size_t from = 0;
  while (from < out.size() && shown < 8) {
    std::size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    if (line.find("error") != std::string::npos) {
      std::size_t next = out.find('\n', end + 1);
      kept += line + "\n" + (end < out.size() ? out.substr(end + 1, next - end - 1) : "") + "\n";
      ++shown;
    }
    from = end + 1;
  }
  return kept.empty() ? out.substr(0, 2000) : kept;
}

// The code and data of an object file, without the lines that name it.
std::string contents(const fs::path& object, std::string& error) {
  std::string dump;
  if (shell("objdump -s -d " + in_quotes(object), &dump) != 0) {
    error = "objdump failed on " + object.string() + ":\n" + dump;
    return "";
  }
  std::string kept;
  std::size_t from = 0;
  while (from < dump.size()) {
    std::size_t end = dump.find('\n', from);
    if (end == std::string::npos) end = dump.size();
    std::string_view line(dump.data() + from, end - from);
    if (line.find(object.string()) == std::string_view::npos) {
      kept += line;
      kept += '\n';
    }
    from = end + 1;
  }
  return kept;
}

// Where two dumps first differ, with the heading of the section or function
// it lies in.
std::string first_dump_difference(const std::string& a, const std::string& b) {
  std::size_t from = 0;
  std::string heading;
  while (from < a.size() && from < b.size()) {
    std::size_t ea = a.find('\n', from), eb = b.find('\n', from);
    std::string la = a.substr(from, ea - from), lb = b.substr(from, eb - from);
    if (la != lb) {
      return "in " + heading + "\n    untouched: " + la + "\n    formatted: " + lb;
    }
    if (la.rfind("Contents of section", 0) == 0 || la.rfind("Disassembly of section", 0) == 0 ||
        (!la.empty() && la.back() == ':' && la.find('<') != std::string::npos))
      heading = la;
    from = ea + 1;
  }
  return "one dump ends early, after " + heading;
}

TEST(SameProgram, FormattedSourcesCompileToTheSameObjects) {
  if (!fs::is_directory(kGoogleTest))
    GTEST_SKIP() << kGoogleTest << " is not here (Debian package googletest)";
  if (!test::have("c++") || !test::have("objdump"))
    GTEST_SKIP() << "needs c++ and objdump (Debian packages g++ and binutils)";

  TempDir dir;
  const fs::path before = dir / "before", after = dir / "after";
  for (const fs::path& side : {before, after}) {
    fs::create_directories(side / "ondrel");
    fs::copy(kGoogleTest, side / "googletest", fs::copy_options::recursive);
    fs::copy(fs::path(ONDREL_SOURCE_DIR) / "src", side / "ondrel" / "src",
             fs::copy_options::recursive);
  }
  for (const char* tree : {"googletest", "ondrel"}) {
    std::string failed = format_tree(after / tree);
    ASSERT_EQ(failed, "") << "formatting the copy of " << tree << " failed";
  }

  std::vector<Unit> units = test::kSanitized ? googletest_units_sanitized() : googletest_units();
  for (Unit& u : own_units(before / "ondrel")) units.push_back(u);

  // Each unit twice, from the same relative path in either copy, so that
  // __FILE__ and every other name the compiler keeps are the same.
  std::vector<std::string> dumps(units.size() * 2), errors(units.size() * 2);
  test::parallel_for(dumps.size(), [&](std::size_t job) {
    const Unit& u = units[job / 2];
    const fs::path side = job % 2 ? after : before;
    const fs::path object =
        dir / ((job % 2 ? "after-" : "before-") + std::to_string(job / 2) + ".o");
    std::string out;
    const std::string cmd = "cd " + in_quotes(side / u.tree) +
                            " && c++ -O2 -g0 -DNDEBUG -D__LINE__=0 -Wno-builtin-macro-redefined " +
                            u.flags + " -c " + in_quotes(u.path) + " -o " + in_quotes(object);
    if (shell(cmd, &out) != 0) {
      errors[job] = first_errors(out);
      return;
    }
    dumps[job] = contents(object, errors[job]);
  });

  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::string name = units[i].tree + "/" + units[i].path;
    SCOPED_TRACE(name);
    ASSERT_EQ(errors[2 * i], "") << "the untouched copy does not compile";
    EXPECT_EQ(errors[2 * i + 1], "") << "the formatted copy does not compile";
    if (!errors[2 * i + 1].empty()) continue;
    EXPECT_TRUE(dumps[2 * i] == dumps[2 * i + 1])
        << "the formatted copy compiles to other code or data, "
        << first_dump_difference(dumps[2 * i], dumps[2 * i + 1]);
  }
}

}  // namespace
}  // namespace ondrel
