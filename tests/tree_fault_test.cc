// ondrel-tree in process on a real tree, through a platform layer that
// fails one chosen call: every I/O call of a small batch fails in turn, and
// after each run every source holds its complete original or its complete
// formatted text, every backup is a complete original, and a failure is
// reported with the file's path. A source changed on disk while its group
// waits is reported and left as it is.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "driver/commit.h"
#include "tree/tree.h"
#include "tree_support.h"

namespace ondrel {
namespace {

using test::make_tree;
using test::read_file;
using test::read_tree;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The real layer, with one count over every call and one call that fails.
// It can also be a platform without a whole-file-system sync.
class FaultDisk final : public Disk {
 public:
  explicit FaultDisk(bool fs_sync) : real_(make_disk(false)), fs_sync_(fs_sync) {}

  void fail_at(int n) { fail_n_ = n; }
  int calls() const { return calls_; }
  const std::string& failed_call() const { return failed_; }
  std::function<void()> on_sync_fs;  // runs before each whole-file-system sync

  bool lock_dir(const std::string& dir, Handle& lock) override {
    return !hit("lock_dir") && keep(real_->lock_dir(dir, lock));
  }
  void unlock_dir(Handle lock) override { real_->unlock_dir(lock); }
  bool open_read(const std::string& path, Handle& h) override {
    return !hit("open_read") && keep(real_->open_read(path, h));
  }
  long read(Handle h, char* buf, std::size_t n) override {
    if (hit("read")) return -1;
    long got = real_->read(h, buf, n);
    if (got < 0) keep(false);
    return got;
  }
  bool create(const std::string& path, Handle& h) override {
    return !hit("create") && keep(real_->create(path, h));
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    return !hit("write") && keep(real_->write(h, data, n));
  }
  bool sync(Handle h) override { return !hit("sync") && keep(real_->sync(h)); }
  bool close(Handle h) override {
    bool ok = real_->close(h);  // a failed close still gives the handle back
    return !hit("close") && keep(ok);
  }
  bool exists(const std::string& path) override {
    return hit("exists") ? false : real_->exists(path);
  }
  bool remove(const std::string& path) override {
    return !hit("remove") && keep(real_->remove(path));
  }
  bool rename(const std::string& from, const std::string& to) override {
    return !hit("rename") && keep(real_->rename(from, to));
  }
  bool rename_replaces() const override { return true; }
  bool link(const std::string& from, const std::string& to) override {
    return !hit("link") && keep(real_->link(from, to));
  }
  bool copy_mode(Handle from, Handle to) override {
    return !hit("copy_mode") && keep(real_->copy_mode(from, to));
  }
  bool same_file(const std::string& a, const std::string& b) override {
    return hit("same_file") ? false : real_->same_file(a, b);
  }
  bool crlf() const override { return false; }
  const char* separators() const override { return real_->separators(); }
  bool identify(Handle h, FileId& id) override {
    return !hit("identify") && keep(real_->identify(h, id));
  }
  bool identify(const std::string& path, FileId& id) override {
    return !hit("identify") && keep(real_->identify(path, id));
  }
  bool sync_fs(Handle h) override {
    if (!fs_sync_) return false;
    if (on_sync_fs) on_sync_fs();
    return !hit("sync_fs") && keep(real_->sync_fs(h));
  }
  bool create_own(const std::string& dir, Handle& h, std::string& name) override {
    return !hit("create_own") && keep(real_->create_own(dir, h, name));
  }
  bool name_own(Handle h, const std::string& name) override {
    return !hit("name_own") && keep(real_->name_own(h, name));
  }
  void remove_dead(const std::string& dir) override {
    if (!hit("remove_dead")) real_->remove_dead(dir);
  }
  bool read_link(const std::string& path, std::string& target) override {
    return hit("read_link") ? false : real_->read_link(path, target);
  }
  std::string last_error() const override { return error_.get(); }

 private:
  // True when this is the call that fails. The source is read ahead on a
  // thread of its own while the worker compares and writes.
  bool hit(const char* op) {
    std::lock_guard<std::mutex> lock(mu_);
    if (++calls_ != fail_n_) return false;
    failed_ = op;
    error_.set(std::string("injected ") + op + " fault");
    return true;
  }
  // The real result, with the real layer's text for a failure.
  bool keep(bool ok) {
    if (!ok) error_.set(real_->last_error());
    return ok;
  }

  std::unique_ptr<Disk> real_;
  bool fs_sync_;
  std::mutex mu_;
  int calls_ = 0, fail_n_ = 0;
  std::string failed_;
  ErrorText error_;
};

std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

const std::string kRaw = "f()\n{\nif (x)\ny = 1;\n}\n";
const std::string kDone = "f()\n{\n    if (x)\n        y = 1;\n}\n";
const std::string kOldBackup = "an older backup\n";

// A small batch: files in two directories, one larger than the program's
// blocks, one formatted already, one with an older backup beside it.
struct Batch {
  std::map<std::string, std::string> before, after;
};
Batch batch() {
  Batch b;
  auto add = [&](const std::string& name, const std::string& raw, const std::string& done) {
    b.before[name] = raw;
    b.after[name] = done;
  };
  add("a.c", kRaw, kDone);
  add("b.c", kDone, kDone);
  add("sub/big.c", repeat(kRaw, 6000), repeat(kDone, 6000));
  add("sub/c.h", "int x;\n" + kRaw, "int x;\n" + kDone);
  return b;
}

struct Ran {
  int status;
  std::string err;
};

Ran run(FaultDisk& disk, const fs::path& root, const std::string& extra = "") {
  auto lister = make_lister();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  tree::Console console;
  console.out = out;
  console.err = err;
  std::string root_s = root.string();
  std::vector<const char*> argv = {"ondrel-tree", "-j", "1"};
  if (!extra.empty()) argv.push_back(extra.c_str());
  argv.push_back(root_s.c_str());
  int status =
      tree::run_tree(static_cast<int>(argv.size()), argv.data(), disk, {}, *lister, console);
  std::string text;
  std::rewind(err);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, err)) > 0) text.append(buf, n);
  std::fclose(out);
  std::fclose(err);
  return {status, text};
}

// What must hold after any end of a run on the batch.
void check_sources(const fs::path& root, const Batch& b, bool formatted) {
  const auto now = read_tree(root);
  for (const auto& [name, raw] : b.before) {
    SCOPED_TRACE(name);
    auto it = now.find(name);
    ASSERT_NE(it, now.end()) << "the source's name is gone";
    if (formatted) {
      EXPECT_TRUE(it->second == b.after.at(name)) << "not formatted";
    } else {
      EXPECT_TRUE(it->second == raw || it->second == b.after.at(name))
          << "holds " << it->second.size() << " bytes of neither text";
    }
    std::string backup = name.substr(0, name.find('.')) + ".bak";
    auto bak = now.find(backup);
    if (bak != now.end()) {
      EXPECT_TRUE(bak->second == raw || (name == "sub/c.h" && bak->second == kOldBackup))
          << backup << " is not a complete original";
    }
  }
}

// The files that are neither sources nor backups.
std::vector<std::string> leftovers(const fs::path& root, const Batch& b) {
  std::vector<std::string> extra;
  for (const auto& [name, text] : read_tree(root)) {
    if (b.before.count(name) == 0 && name.size() > 4 && name.substr(name.size() - 4) != ".bak")
      extra.push_back(name);
  }
  return extra;
}

class TreeFault : public testing::TestWithParam<bool> {};

TEST_P(TreeFault, EveryFailingCallLeavesEverySourceWhole) {
  const bool fs_sync = GetParam();
  const Batch b = batch();
  int total = 0;
  {
    TempDir dir;
    make_tree(dir.path(), b.before);
    write_file(dir / "sub/c.bak", kOldBackup);
    FaultDisk disk(fs_sync);
    Ran r = run(disk, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    check_sources(dir.path(), b, true);
    EXPECT_TRUE(leftovers(dir.path(), b).empty());
    total = disk.calls();
  }
  ASSERT_GT(total, 20);
  for (int n = 1; n <= total; ++n) {
    TempDir dir;
    make_tree(dir.path(), b.before);
    write_file(dir / "sub/c.bak", kOldBackup);
    FaultDisk disk(fs_sync);
    disk.fail_at(n);
    Ran r = run(disk, dir.path());
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(total) + " (" +
                 disk.failed_call() + ") fails");
    ASSERT_FALSE(disk.failed_call().empty());
    check_sources(dir.path(), b, false);
    if (r.status == 2) {
      EXPECT_NE(r.err.find(dir.path().string() + "/"), std::string::npos)
          << "no path in: " << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      check_sources(dir.path(), b, true);
    }
    // Only a failed removal may leave a file of the run's own behind.
    if (disk.failed_call() != "remove") {
      EXPECT_TRUE(leftovers(dir.path(), b).empty()) << leftovers(dir.path(), b).front();
    }
    // A run without faults then finishes the work.
    FaultDisk clean(fs_sync);
    Ran again = run(clean, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    check_sources(dir.path(), b, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Syncs, TreeFault, testing::Values(true, false), [](const auto& info) {
  return std::string(info.param ? "WholeFileSystem" : "EachFile");
});

TEST(TreeChange, ASourceChangedWhileItsGroupWaitsIsReportedAndKept) {
  const Batch b = batch();
  TempDir dir;
  make_tree(dir.path(), b.before);
  const std::string edited = "int edited;\n";
  FaultDisk disk(true);
  // The durability step comes after every file of the group was read.
  disk.on_sync_fs = [&] { write_file(dir / "a.c", edited); };
  Ran r = run(disk, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(dir.path().string() + "/a.c: changed on disk while it was formatted"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir / "a.c"), edited);
  EXPECT_FALSE(fs::exists(dir / "a.bak"));
  EXPECT_EQ(read_file(dir / "sub/c.h"), b.after.at("sub/c.h"));
  EXPECT_TRUE(leftovers(dir.path(), b).empty());
}

}  // namespace
}  // namespace ondrel
