// The line map on real code: every input line's output holds that line's
// own text, whatever the constructs around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format.h"
#include "io/line_marks.h"
#include "real_code.h"
#include "tree/line_map.h"

namespace ondrel::tree {
namespace {

namespace fs = std::filesystem;

// Hands out the text `size` bytes at a time from one buffer that it
// overwrites, as the file reader reuses its blocks.
class SmallBlocks final : public Source {
 public:
  SmallBlocks(std::string text, std::size_t size) : text_(std::move(text)), size_(size) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    std::size_t n = std::min(size_, text_.size() - at_);
    buf_.assign(text_, at_, n);
    buf_.resize(n + 1, '\0');
    at_ += n;
    data = reinterpret_cast<const unsigned char*>(buf_.data());
    size = n;
    return true;
  }

 private:
  std::string text_, buf_;
  std::size_t size_, at_ = 0;
};

void run(const std::string& text, std::size_t block, GroupUser& user) {
  LineMarks marks;
  GroupSink groups(marks, user);
  SmallBlocks blocks(text, block);
  MarkedSource in(blocks, marks, groups);
  std::string report;
  ASSERT_EQ(format_marked(in, groups, Settings{}, marks, report), Status::ok);
  ASSERT_TRUE(groups.finish());
}

// Each input line's own formatted text, as the groups give it.
class PerLine final : public GroupUser {
 public:
  bool group(const Group& g) override {
    std::size_t in_from = 0, out_from = 0;
    for (long k = 0; k < g.lines; ++k) {
      in.push_back(std::string(g.input.substr(in_from, g.in_ends[k] - in_from)));
      out.push_back(std::string(g.output.substr(out_from, g.out_ends[k] - out_from)));
      in_from = g.in_ends[k];
      out_from = g.out_ends[k];
    }
    return true;
  }
  std::vector<std::string> in, out;
};

// The text without what the layout may change: blanks, line ends, and the
// stars it puts in front of comment lines.
std::string bare(const std::string& text) {
  std::string b;
  for (char ch : text) {
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '*') b += ch;
  }
  return b;
}

// On real code: the output of every input line holds that line's text, so
// no line end was taken for another's.
TEST(LineMap, EveryInputLineGetsItsOwnTextOnRealCode) {
  std::vector<fs::path> files = test::every(
      test::files_under("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; }),
      25);
  for (const auto& p : test::files_under(ONDREL_SOURCE_DIR "/examples",
                                         [](const fs::path& p) { return p.extension() == ".pc"; }))
    files.push_back(p);
  for (const auto& p : test::files_under(ONDREL_SOURCE_DIR "/tests/proc",
                                         [](const fs::path& p) { return p.extension() == ".pc"; }))
    files.push_back(p);
  test::TempDir jdk;
  if (fs::exists(test::kJdkZip) && test::have("unzip") &&
      std::system(("unzip -q -o '" + test::kJdkZip.string() +
                   "' 'java.base/java/util/[A-L]*.java' -d '" + jdk.path().string() +
                   "' >/dev/null 2>&1")
                      .c_str()) == 0) {
    for (const auto& p : test::java_files_under(jdk.path())) files.push_back(p);
  }
  std::size_t checked = 0;
  for (const fs::path& file : files) {
    const std::string text = test::read_file(file);
    if (format(text).status != Status::ok) continue;
    SCOPED_TRACE(file.string());
    PerLine lines;
    run(text, 4096, lines);
    std::size_t line_ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    ASSERT_EQ(lines.in.size(), line_ends + (text.empty() || text.back() == '\n' ? 0 : 1));
    for (std::size_t k = 0; k < lines.in.size(); ++k) {
      ASSERT_EQ(bare(lines.out[k]), bare(lines.in[k])) << "line " << k + 1;
    }
    ++checked;
  }
  EXPECT_GT(checked, 50u);
}

}  // namespace
}  // namespace ondrel::tree
