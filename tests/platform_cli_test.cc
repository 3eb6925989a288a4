// The program on the platforms whose file services differ from Unix's
// (Windows, DOS): a read-only file cannot be deleted or replaced there, and
// "\" ends a directory part. The harness names the platform of the program
// under test in ONDREL_TEST_PLATFORM; on Unix these cases do not arise.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace ondrel
