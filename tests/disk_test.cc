// The build's own platform layer on real files: the rename rule it
// declares, deletes, links and the directory lock. Built for every platform
// (no Unix calls), so the Windows build runs it under Wine; the harness names
// the platform in ONDREL_TEST_PLATFORM ("windows", "dos"; unset on Unix).
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

std::string platform() {
  const char* p = std::getenv("ONDREL_TEST_PLATFORM");
  if (p && *p) return p;
#ifdef _WIN32
  return "windows";
#else
  return "unix";
#endif
}

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ondrel-disk-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::unique_ptr<Disk> disk_ = make_disk();
};

// Only the DOS rename refuses an existing target; on Windows and Unix the
// rename replaces it in one step, which is what keeps the source's name
// whole at the end of a run.
TEST_F(DiskTest, RenameFollowsThePlatformRule) {
  EXPECT_EQ(disk_->rename_replaces(), platform() != "dos");
  put("new", "new text");
  put("old", "old text");
  bool renamed = disk_->rename(path("new"), path("old"));
  if (disk_->rename_replaces()) {
    EXPECT_TRUE(renamed) << disk_->last_error();
    EXPECT_EQ(get("old"), "new text");
    EXPECT_FALSE(fs::exists(dir_ / "new"));
  } else {
    EXPECT_FALSE(renamed);
    EXPECT_FALSE(disk_->last_error().empty());
    EXPECT_EQ(get("old"), "old text");
    EXPECT_EQ(get("new"), "new text");
  }
  // To a free name every platform renames.
  EXPECT_TRUE(disk_->rename(path(renamed ? "old" : "new"), path("free"))) << disk_->last_error();
}

TEST_F(DiskTest, RemoveFailsOnAMissingOrReadOnlyFile) {
  EXPECT_FALSE(disk_->remove(path("missing")));
  EXPECT_FALSE(disk_->last_error().empty());
  put("ro", "kept");
  fs::permissions(dir_ / "ro",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (platform() == "unix") {
    EXPECT_TRUE(disk_->remove(path("ro"))) << disk_->last_error();
  } else {
    EXPECT_FALSE(disk_->remove(path("ro")));
    EXPECT_EQ(get("ro"), "kept");
  }
}

TEST_F(DiskTest, LinkMakesASecondNameWhereThePlatformHasLinks) {
  put("a", "text");
  bool linked = disk_->link(path("a"), path("b"));
  if (platform() == "dos") {
    EXPECT_FALSE(linked);
    EXPECT_FALSE(fs::exists(dir_ / "b"));
  } else {
    ASSERT_TRUE(linked) << disk_->last_error();
    EXPECT_TRUE(disk_->same_file(path("a"), path("b")));
    EXPECT_EQ(get("b"), "text");
  }
  put("c", "text");
  EXPECT_FALSE(disk_->same_file(path("a"), path("c")));
}

// A second holder of the lock, under another spelling of the directory,
// waits until the first lets go.
TEST_F(DiskTest, DirectoryLockMakesASecondHolderWait) {
  Disk::Handle first = Disk::kBad;
  ASSERT_TRUE(disk_->lock_dir(dir_.string(), first)) << disk_->last_error();
  std::atomic<bool> got{false};
  std::thread second([&] {
    auto other = make_disk();
    Disk::Handle lock = Disk::kBad;
    if (other->lock_dir((dir_ / ".").string(), lock)) {
      got = true;
      other->unlock_dir(lock);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got) << "the second holder did not wait";
  disk_->unlock_dir(first);
  second.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace ondrel
