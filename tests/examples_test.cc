// The example sources under examples/ against their expected layout in
// examples/expected/: the real program on a copy of each, and the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format.h"
#include "support.h"

namespace ondrel {
namespace {

using test::nl;
using test::read_file;
using test::run_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(ONDREL_SOURCE_DIR) / "examples";

// Every example that has an expected layout, of whatever kind.
std::vector<std::string> examples() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kExamples, ec)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (fs::is_regular_file(kExamples / "expected" / name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The backup name: everything from the first "." replaced by ".bak".
std::string backup_of(const std::string& name) { return name.substr(0, name.find('.')) + ".bak"; }

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  for (char& ch : s) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return s;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, ProgramWritesTheExpectedLayout) {
  const std::string name = GetParam();
  const std::string source = read_file(kExamples / name);
  const std::string expected = read_file(kExamples / "expected" / name);
  TempDir dir;
  write_file(dir / name, source);

  test::Run r = run_in(dir.path(), "'" + name + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir / name), nl(expected));
  EXPECT_EQ(read_file(dir / backup_of(name)), source);
  EXPECT_FALSE(fs::exists(dir / "QZ.$$$"));
}

TEST_P(Example, LibraryGivesTheSameText) {
  const std::string name = GetParam();
  Result r = format(read_file(kExamples / name));
  EXPECT_EQ(r.status, Status::ok);
  EXPECT_EQ(r.text, read_file(kExamples / "expected" / name));
  EXPECT_EQ(r.report, "");
}

// The same sources saved with carriage returns before the line ends.
TEST_P(Example, CarriageReturnsChangeNothing) {
  const std::string name = GetParam();
  std::string crlf;
  for (char ch : read_file(kExamples / name)) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  Result r = format(crlf);
  EXPECT_EQ(r.status, Status::ok);
  EXPECT_EQ(r.text, read_file(kExamples / "expected" / name));
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(examples()), test_name);

TEST(Examples, EveryKindIsThere) {
  std::vector<std::string> names = examples();
  auto has = [&](const std::string& ext) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0;
    });
  };
  EXPECT_TRUE(has(".c"));
  EXPECT_TRUE(has(".cpp"));
  EXPECT_TRUE(has(".java"));
}

}  // namespace
}  // namespace ondrel
