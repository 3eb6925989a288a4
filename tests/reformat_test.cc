// Formatted text stays formatted: a second run over real C, C++, Java and
// Pro*C text gives back the first run's output byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/format.h"
#include "real_code.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// Line `n` of a text, from 1, without its line end.
std::string line_at(const std::string& text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 1; i < n && from != std::string::npos; ++i) {
    from = text.find('\n', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos || from > text.size()) return "(end of text)";
  return text.substr(from, text.find('\n', from) - from);
}

// Empty when the second output equals the first; otherwise the first line
// on which they differ, as it stands in each.
std::string second_run_difference(const std::string& first, const Result& second) {
  if (second.status != Status::ok) return "the second run ended with another status";
  if (second.text == first) return "";
  std::size_t i = 0, line = 1;
  while (i < first.size() && i < second.text.size() && first[i] == second.text[i]) {
    if (first[i] == '\n') ++line;
    ++i;
  }
  return "line " + std::to_string(line) + "\n    first run:  [" + line_at(first, line) +
         "]\n    second run: [" + line_at(second.text, line) + "]";
}

void expect_stays_formatted(const std::vector<fs::path>& files, const fs::path& top,
                            const std::string& what) {
  test::Findings changed;
  std::atomic<std::size_t> formatted{0};
  test::parallel_for(files.size(), [&](std::size_t i) {
    Result first = format(test::read_file(files[i]));
    if (first.status != Status::ok) return;
    ++formatted;
    std::string diff = second_run_difference(first.text, format(first.text));
    if (!diff.empty()) changed.add(i, fs::relative(files[i], top).string() + ": " + diff);
  });
  EXPECT_GT(formatted.load(), 0u);
  EXPECT_EQ(changed.size(), 0u) << changed.size() << " of " << formatted << " formatted files of "
                                << what << " change when formatted again:\n"
                                << changed.list();
}

// Pro*C included; the SQL property test runs its examples at every width.
TEST(StaysFormatted, Examples) {
  const fs::path top = fs::path(ONDREL_SOURCE_DIR) / "examples";
  std::vector<fs::path> files =
      test::files_under(top, [&](const fs::path& p) { return p.parent_path() == top; });
  expect_stays_formatted(files, top, "the examples");
}

// Every .h file, and the C++ library's headers without an extension.
TEST(StaysFormatted, SystemHeaders) {
  const fs::path top = "/usr/include";
  if (!fs::is_directory(top)) GTEST_SKIP() << "no " << top << " here";
  std::vector<fs::path> files = test::files_under(top, [](const fs::path& p) {
    return p.extension() == ".h" ||
           (p.extension().empty() && p.string().find("/c++/") != std::string::npos);
  });
  expect_stays_formatted(test::sample(files), top, top.string());
}

TEST(StaysFormatted, JdkSources) {
  test::TempDir dir;
  const std::string why = test::unpack_jdk_sources(dir.path());
  if (!why.empty()) GTEST_SKIP() << why;
  std::vector<fs::path> files = test::java_files_under(dir.path());
  expect_stays_formatted(test::sample(files), dir.path(), "the JDK sources");
}

}  // namespace
}  // namespace ondrel
