// The program on the platforms whose file services differ from Unix's
// (Windows, DOS): a read-only file cannot be deleted or replaced there, and
// "\" ends a directory part. The harness names the platform of the program
// under test in ONDREL_TEST_PLATFORM; on Unix these cases do not arise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace ondrel {
namespace {

using test::nl;
using test::read_file;
using test::run_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

const std::string kBanner =
    "Brisquel for C/C++/Java        Version 2.1n Aug 14, 1997\n"
    "Also indenting Oracle Pro-C SQL\n";
const std::string kSource = "f()\n{\nx;\n}\n";
const std::string kFormatted = "f()\n{\n    x;\n}\n";
const std::string kKept = "\nThe source is unchanged; the formatted text is in QZ.$$$\n";

bool dos_like() {
  const char* p = std::getenv("ONDREL_TEST_PLATFORM");
  return p && (std::string(p) == "windows" || std::string(p) == "dos");
}

void make_read_only(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

TEST(PlatformCli, BackupThatCannotBeDeletedLeavesSourceAndTemp) {
  if (!dos_like()) GTEST_SKIP() << "a read-only file can be deleted on Unix";
  TempDir dir;
  write_file(dir / "hello.c", kSource);
  write_file(dir / "hello.bak", "an older backup\n");
  make_read_only(dir / "hello.bak");
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 32);
  const std::string head = nl(kBanner + "Could not make the backup hello.bak: ");
  EXPECT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  const std::string tail = nl(kKept);
  ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_EQ(read_file(dir / "hello.c"), kSource);
  EXPECT_EQ(read_file(dir / "hello.bak"), "an older backup\n");
  EXPECT_EQ(read_file(dir / "QZ.$$$"), nl(kFormatted));
}

TEST(PlatformCli, ReadOnlySourceIsRefusedBeforeTheBackup) {
  if (!dos_like()) GTEST_SKIP() << "Unix replaces a read-only file";
  TempDir dir;
  write_file(dir / "hello.c", kSource);
  make_read_only(dir / "hello.c");
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 34);
  EXPECT_EQ(r.out, nl(kBanner +
                      "Could not give QZ.$$$ the permissions of hello.c: the file is read-only\n"));
  EXPECT_EQ(read_file(dir / "hello.c"), kSource);
  EXPECT_FALSE(fs::exists(dir / "hello.bak"));
  EXPECT_EQ(read_file(dir / "QZ.$$$"), nl(kFormatted));
}

TEST(PlatformCli, BackslashEndsADirectoryPart) {
  if (!dos_like()) GTEST_SKIP() << "\"\\\" is part of a name on Unix";
  TempDir dir;
  fs::create_directory(dir / "sub.d");
  write_file(dir / "sub.d" / "x.c", kSource);
  auto r = run_in(dir.path(), "'sub.d\\x.c'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, nl(kBanner));
  EXPECT_EQ(read_file(dir / "sub.d" / "x.c"), nl(kFormatted));
  EXPECT_EQ(read_file(dir / "sub.d" / "x.bak"), kSource);
  EXPECT_FALSE(fs::exists(dir / "QZ.$$$"));
}

// A directory on another file system than the temporary directory's (on
// another drive for Windows): ONDREL_TEST_OTHER_FS names it, with the drive
// letter that the program under test knows it by in ONDREL_TEST_OTHER_DRIVE;
// on the host, /dev/shm serves where it is a file system of its own.
class OtherFs {
 public:
  OtherFs() {
    const char* env = std::getenv("ONDREL_TEST_OTHER_FS");
    fs::path root = env && *env ? fs::path(env) : fs::path("/dev/shm");
    if (const char* d = std::getenv("ONDREL_TEST_OTHER_DRIVE")) drive_ = d;
    std::error_code ec;
    if (!fs::is_directory(root, ec) || same_device(root, fs::temp_directory_path())) return;
    if (windows() && drive_.empty()) return;
    root_ = root;
    dir_ = root / ("ondrel-other-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  ~OtherFs() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  const fs::path& path() const { return dir_; }
  // The name by which the program under test opens a file.
  std::string name_of(const fs::path& p) const {
    if (!windows()) return p.string();
    std::string rel = p.string(), head = "Z:";
    if (rel.compare(0, root_.string().size(), root_.string()) == 0) {
      rel = rel.substr(root_.string().size());
      head = drive_;
    }
    for (char& ch : rel)
      if (ch == '/') ch = '\\';
    return head + rel;
  }

 private:
  static bool windows() {
    const char* p = std::getenv("ONDREL_TEST_PLATFORM");
    return p && std::string(p) == "windows";
  }
  static bool same_device(const fs::path& a, const fs::path& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
  }
  fs::path root_, dir_;
  std::string drive_;
};

// The source on one file system or drive and the current directory on
// another, both ways round: the formatted text takes the source's name
// beside it, and at an abnormal end a synced copy of it is "QZ.$$$" in the
// current directory.
TEST(PlatformCli, SourceOnAnotherFileSystemOrDrive) {
  OtherFs other;
  if (!other.ok()) GTEST_SKIP() << "no second file system or drive to test with";
  for (bool source_there : {true, false}) {
    for (bool backup_blocked : {false, true}) {
      SCOPED_TRACE(std::string(source_there ? "source" : "current directory") +
                   " on the other file system" + (backup_blocked ? ", backup blocked" : ""));
      TempDir here;
      fs::path case_dir =
          other.path() / (std::string(source_there ? "s" : "c") + (backup_blocked ? "b" : "n"));
      fs::create_directory(case_dir);
      const fs::path cwd = source_there ? here.path() : case_dir;
      const fs::path src = source_there ? case_dir : here.path();
      write_file(src / "x.c", kSource);
      if (backup_blocked) fs::create_directory(src / "x.bak");
      auto r = run_in(cwd, "'" + other.name_of(src / "x.c") + "'");
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(src))
        left.push_back(e.path().filename().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{"x.bak", "x.c"}));
      if (!backup_blocked) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, nl(kBanner));
        EXPECT_EQ(read_file(src / "x.c"), nl(kFormatted));
        EXPECT_EQ(read_file(src / "x.bak"), kSource);
        EXPECT_FALSE(fs::exists(cwd / "QZ.$$$"));
      } else {
        EXPECT_EQ(r.status, 32) << r.out;
        const std::string tail = nl(kKept);
        ASSERT_GT(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(read_file(src / "x.c"), kSource);
        EXPECT_EQ(read_file(cwd / "QZ.$$$"), nl(kFormatted));
      }
    }
  }
}

}  // namespace
}  // namespace ondrel
