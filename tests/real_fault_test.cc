// Real faults of the system met by the real program: a file-size limit, a
// directory it may not write, a source it may not read, a backup name taken
// by a directory. Each ends with its own message and leaves the source as
// it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "process.h"
#include "support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using test::fs::path;

const std::string kBanner =
    "Brisquel for C/C++/Java        Version 2.1n Aug 14, 1997\n"
    "Also indenting Oracle Pro-C SQL\n";

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}
// 198,000 bytes of source that format to 297,000 bytes.
const std::string kSource = repeat("f()\n{\nif (x)\ny = 1;\n}\n", 9000);
const std::string kFormatted = repeat("f()\n{\n    if (x)\n        y = 1;\n}\n", 9000);

// Permissions do not stop root, so where the tests run as root the program
// runs as the unprivileged user "nobody", from a copy that user may run.
class RealFault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) {
      limits_.uid = 65534;
      bin_ = (bins_ / "ondrel").string();
      test::fs::copy_file(ONDREL_BIN, bin_);
      ::chmod(bins_.path().c_str(), 0755);
      ::chmod(bin_.c_str(), 0755);
    } else {
      bin_ = ONDREL_BIN;
    }
    ::chmod(dir_.path().c_str(), 0755);
    write_file(dir_ / "hello.c", kSource);
    give(dir_.path());
    give(dir_ / "hello.c");
  }
  // Hands a file to the user that the program runs as.
  void give(const path& p) {
    if (limits_.uid >= 0) ASSERT_EQ(::chown(p.c_str(), limits_.uid, limits_.uid), 0);
  }
  test::Ended run(test::Limits limits = {}) {
    limits.uid = limits_.uid;
    return test::run_child(dir_.path(), {"hello.c"}, limits, bin_);
  }

  TempDir bins_, dir_;
  test::Limits limits_;
  std::string bin_;
};

TEST_F(RealFault, FileSizeLimitBelowTheOutput) {
  test::Limits limits;
  limits.file_size = 250000;  // above the source, below its formatting
  auto r = run(limits);
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(r.out, kBanner + "Could not write QZ.$$$, the temp output file: File too large\n");
  EXPECT_TRUE(read_file(dir_ / "hello.c") == kSource);
  EXPECT_FALSE(test::fs::exists(dir_ / "hello.bak"));
  // "QZ.$$$" holds the part written up to the limit, and nothing else is left.
  std::string kept = read_file(dir_ / "QZ.$$$");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), limits.file_size);
  EXPECT_TRUE(kFormatted.compare(0, kept.size(), kept) == 0);
  EXPECT_EQ(std::distance(test::fs::directory_iterator(dir_.path()), {}), 2);
}

// A source large enough to be formatted on several threads: the write that
// the limit stops may be the formatter's own or one of a chunk formatted
// ahead, and either ends the run alike.
TEST_F(RealFault, FileSizeLimitBelowTheOutputOfALargeFile) {
  const std::string source = repeat(kSource, 50), formatted = repeat(kFormatted, 50);
  write_file(dir_ / "hello.c", source);
  give(dir_ / "hello.c");
  test::Limits limits;
  limits.file_size = 12000000;  // past the source's 9.9 MB, within its formatting
  auto r = run(limits);
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(r.out, kBanner + "Could not write QZ.$$$, the temp output file: File too large\n");
  EXPECT_TRUE(read_file(dir_ / "hello.c") == source);
  std::string kept = read_file(dir_ / "QZ.$$$");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), limits.file_size);
  EXPECT_TRUE(formatted.compare(0, kept.size(), kept) == 0);
  EXPECT_EQ(std::distance(test::fs::directory_iterator(dir_.path()), {}), 2);
}

TEST_F(RealFault, ReadOnlyDirectory) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  auto r = run();
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out, kBanner + "Could not create QZ.$$$, the temp output file\n");
  EXPECT_TRUE(read_file(dir_ / "hello.c") == kSource);
  EXPECT_FALSE(test::fs::exists(dir_ / "QZ.$$$"));
  EXPECT_FALSE(test::fs::exists(dir_ / "hello.bak"));
}

// The run's own file goes beside the source: a source in a directory the
// run may not write is refused before anything changes, even when the
// current directory may be written.
TEST_F(RealFault, SourceInAReadOnlyDirectory) {
  TempDir src;
  ::chmod(src.path().c_str(), 0755);
  write_file(src / "x.c", kSource);
  give(src.path());
  give(src / "x.c");
  ASSERT_EQ(::chmod(src.path().c_str(), 0555), 0);
  test::Limits limits;
  limits.uid = limits_.uid;
  auto r = test::run_child(dir_.path(), {(src / "x.c").string()}, limits, bin_);
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out, kBanner + "Could not create QZ.$$$, the temp output file\n");
  EXPECT_TRUE(read_file(src / "x.c") == kSource);
  EXPECT_EQ(std::distance(test::fs::directory_iterator(src.path()), {}), 1);
  EXPECT_FALSE(test::fs::exists(dir_ / "QZ.$$$"));
}

TEST_F(RealFault, SourceWithoutReadPermission) {
  ASSERT_EQ(::chmod((dir_ / "hello.c").c_str(), 0200), 0);
  auto r = run();
  EXPECT_EQ(r.status, 21);
  EXPECT_EQ(r.out, kBanner + "File not found: hello.c\n");
  // Readable again, for a test that does not run as root.
  ASSERT_EQ(::chmod((dir_ / "hello.c").c_str(), 0600), 0);
  EXPECT_TRUE(read_file(dir_ / "hello.c") == kSource);
  EXPECT_FALSE(test::fs::exists(dir_ / "QZ.$$$"));
}

// A source that may be read but not written is still formatted: the
// directory decides, and the result keeps the source's permissions.
TEST_F(RealFault, ReadOnlySourceIsFormattedAndKeepsItsMode) {
  ASSERT_EQ(::chmod((dir_ / "hello.c").c_str(), 0444), 0);
  auto r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_file(dir_ / "hello.c") == kFormatted);
  EXPECT_TRUE(read_file(dir_ / "hello.bak") == kSource);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "hello.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(RealFault, BackupNameIsADirectory) {
  test::fs::create_directory(dir_ / "hello.bak");
  write_file(dir_ / "hello.bak" / "keep", "mine\n");
  give(dir_ / "hello.bak");
  auto r = run();
  EXPECT_EQ(r.status, 32);
  EXPECT_EQ(r.out, kBanner +
                       "Could not make the backup hello.bak: Is a directory\n"
                       "The source is unchanged; the formatted text is in QZ.$$$\n");
  EXPECT_TRUE(read_file(dir_ / "hello.c") == kSource);
  EXPECT_TRUE(read_file(dir_ / "QZ.$$$") == kFormatted);
  EXPECT_EQ(read_file(dir_ / "hello.bak" / "keep"), "mine\n");
}

}  // namespace
}  // namespace ondrel
