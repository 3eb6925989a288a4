// Faults injected through the platform layer into whole runs of the
// program: every I/O call of a run is made to fail in turn, and after each
// failure the source's name must still hold its complete original text (or,
// on success, the complete formatted text) and the message must say which
// step failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "driver/driver.h"
#include "support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

enum Op {
  lock,
  open,
  read,
  create,
  write,
  sync,
  close,
  remove,
  link,
  rename,
  copy_mode,
  same_file,
  exists,
  identify,
  create_own,
  name_own,
  read_link,
  kOps
};
constexpr std::array<const char*, kOps> kOpNames = {
    "lock",   "open",     "read",       "create",   "write",     "sync",
    "close",  "remove",   "link",       "rename",   "copy_mode", "same_file",
    "exists", "identify", "create_own", "name_own", "read_link"};

// The real platform layer, with a count of the calls of each operation and
// one chosen call that fails. It can also behave like Windows and DOS, where
// a rename refuses an existing target, and like file systems without hard
// links.
class FaultDisk final : public Disk {
 public:
  FaultDisk(bool rename_replaces, bool links, bool unnamed = true)
      : real_(make_disk(unnamed)), replaces_(rename_replaces), links_(links) {}

  void fail_at(Op op, int n) {
    fail_op_ = op;
    fail_n_ = n;
  }
  // A second call that fails as well.
  void also_fail_at(Op op, int n) {
    also_op_ = op;
    also_n_ = n;
  }
  // Something that happens just before call n of an operation, as if
  // another program did it then.
  void before(Op op, int n, std::function<void()> what) {
    before_op_ = op;
    before_n_ = n;
    before_ = std::move(what);
  }
  int calls(Op op) const { return calls_[op]; }
  bool failed() const { return failed_; }

  bool lock_dir(const std::string& dir, Handle& lock) override {
    return hit(Op::lock) ? bad(Op::lock) : keep(real_->lock_dir(dir, lock));
  }
  void unlock_dir(Handle lock) override { real_->unlock_dir(lock); }
  bool open_read(const std::string& path, Handle& h) override {
    return hit(Op::open) ? bad(Op::open) : keep(real_->open_read(path, h));
  }
  long read(Handle h, char* buf, std::size_t n) override {
    if (hit(Op::read)) return bad(Op::read), -1;
    long got = real_->read(h, buf, n);
    if (got < 0) keep(false);
    return got;
  }
  bool create(const std::string& path, Handle& h) override {
    return hit(Op::create) ? bad(Op::create) : keep(real_->create(path, h));
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    return hit(Op::write) ? bad(Op::write) : keep(real_->write(h, data, n));
  }
  bool sync(Handle h) override { return hit(Op::sync) ? bad(Op::sync) : keep(real_->sync(h)); }
  bool close(Handle h) override {
    // A failed close still gives the descriptor back, as close() does.
    bool ok = real_->close(h);
    return hit(Op::close) ? bad(Op::close) : keep(ok);
  }
  bool exists(const std::string& path) override {
    return hit(Op::exists) ? bad(Op::exists) : real_->exists(path);
  }
  bool remove(const std::string& path) override {
    return hit(Op::remove) ? bad(Op::remove) : keep(real_->remove(path));
  }
  bool rename(const std::string& from, const std::string& to) override {
    if (hit(Op::rename)) return bad(Op::rename);
    if (!replaces_ && real_->exists(to)) {
      error_.set("File exists");
      return false;
    }
    return keep(real_->rename(from, to));
  }
  bool rename_replaces() const override { return replaces_; }
  bool link(const std::string& from, const std::string& to) override {
    if (hit(Op::link)) return bad(Op::link);
    if (!links_) {
      error_.set("Operation not permitted");
      return false;
    }
    return keep(real_->link(from, to));
  }
  bool copy_mode(Handle from, Handle to) override {
    return hit(Op::copy_mode) ? bad(Op::copy_mode) : keep(real_->copy_mode(from, to));
  }
  bool same_file(const std::string& a, const std::string& b) override {
    return hit(Op::same_file) ? bad(Op::same_file) : real_->same_file(a, b);
  }
  bool identify(Handle h, FileId& id) override {
    return hit(Op::identify) ? bad(Op::identify) : keep(real_->identify(h, id));
  }
  bool identify(const std::string& path, FileId& id) override {
    return hit(Op::identify) ? bad(Op::identify) : keep(real_->identify(path, id));
  }
  bool create_own(const std::string& dir, Handle& h, std::string& name) override {
    return hit(Op::create_own) ? bad(Op::create_own) : keep(real_->create_own(dir, h, name));
  }
  bool name_own(Handle h, const std::string& name) override {
    return hit(Op::name_own) ? bad(Op::name_own) : keep(real_->name_own(h, name));
  }
  void remove_dead(const std::string& dir) override { real_->remove_dead(dir); }
  bool read_link(const std::string& path, std::string& target) override {
    return hit(Op::read_link) ? bad(Op::read_link) : real_->read_link(path, target);
  }
  bool crlf() const override { return false; }
  const char* separators() const override { return real_->separators(); }
  std::string last_error() const override { return error_.get(); }

 private:
  // Writes run on a thread of their own, and so do the reads after the
  // first block; the rest on the caller's: each operation's count is kept
  // by one thread at a time.
  bool hit(Op op) {
    ++calls_[op];
    if (op == before_op_ && calls_[op] == before_n_) before_();
    bool fails =
        (op == fail_op_ && calls_[op] == fail_n_) || (op == also_op_ && calls_[op] == also_n_);
    if (fails) failed_ = true;
    return fails;
  }
  bool bad(Op op) {
    error_.set(std::string("injected ") + kOpNames[op] + " fault");
    return false;
  }
  bool keep(bool ok) {
    if (!ok) error_.set(real_->last_error());
    return ok;
  }

  std::unique_ptr<Disk> real_;
  bool replaces_, links_;
  std::array<int, kOps> calls_{};
  Op fail_op_ = kOps, also_op_ = kOps, before_op_ = kOps;
  int fail_n_ = 0, also_n_ = 0, before_n_ = 0;
  std::function<void()> before_;
  std::atomic<bool> failed_ = false;
  ErrorText error_;
};

// Makes a directory the current one for the length of a scope.
class InDir {
 public:
  explicit InDir(const test::fs::path& dir) : old_(test::fs::current_path()) {
    test::fs::current_path(dir);
  }
  ~InDir() { test::fs::current_path(old_); }

 private:
  test::fs::path old_;
};

// A source larger than the program's read and write blocks, so that a run
// makes several reads and writes, with its formatting written out by hand.
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}
const int kCopies = 120000;  // about 2.4 MB of source, past the 1 MiB blocks
const std::string kSource = repeat("f()\n{\nif (x)\ny = 1;\n}\n", kCopies);
const std::string kFormatted = repeat("f()\n{\n    if (x)\n        y = 1;\n}\n", kCopies);
const std::string kOldBackup = "an older backup\n";
const std::string kOldTemp = "left over from a run that was stopped\n";

// The opening words of the message that each failing status must carry.
const std::map<Status, std::string> kStepMessages = {
    {Status::no_lock, "Could not lock the current directory: "},
    {Status::not_found, "File not found: hello.c\n"},
    {Status::no_temp, "Could not create QZ.$$$, the temp output file\n"},
    {Status::read_failed, "Could not read hello.c: "},
    {Status::write_failed, "Could not write QZ.$$$, the temp output file: "},
    {Status::save_failed, "Could not save QZ.$$$, the temp output file: "},
    {Status::mode_failed, "Could not give QZ.$$$ the permissions of hello.c: "},
    {Status::backup_failed, "Could not make the backup hello.bak: "},
    {Status::replace_failed, "Could not replace hello.c with QZ.$$$: "},
};

const std::string kBanner =
    "Brisquel for C/C++/Java        Version 2.1n Aug 14, 1997\n"
    "Also indenting Oracle Pro-C SQL\n";

struct Scenario {
  const char* name;
  bool rename_replaces;  // false: as on Windows and DOS
  bool links;            // false: the backup must be a copy
  bool leftovers;        // an old backup and an old "QZ.$$$" lie in the directory
  bool unnamed = true;   // false: the run's own file is named from the start
};

struct Outcome {
  Status status;
  std::string out;
  bool failed;  // the chosen call was made and failed
};

Outcome run_once(const TempDir& dir, const Scenario& sc, Op op, int n,
                 std::array<int, kOps>* counts) {
  write_file(dir / "hello.c", kSource);
  ::chmod((dir / "hello.c").c_str(), 0640);
  if (sc.leftovers) {
    write_file(dir / "hello.bak", kOldBackup);
    write_file(dir / "QZ.$$$", kOldTemp);
  }
  FaultDisk disk(sc.rename_replaces, sc.links, sc.unnamed);
  disk.fail_at(op, n);
  InDir in(dir.path());
  const char* argv[] = {"ondrel", "hello.c"};
  std::string out;
  Status status = run(2, argv, disk, out);
  if (counts) {
    for (int i = 0; i < kOps; ++i) (*counts)[i] = disk.calls(static_cast<Op>(i));
  }
  return {status, out, disk.failed()};
}

// The run's own files beside the source ("QZ" and more before ".$$$"): at
// any end of a run that was not killed, none is left.
std::vector<std::string> own_files(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : test::fs::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("QZ", 0) == 0 && name != "QZ.$$$") found.push_back(name);
  }
  return found;
}

// What must hold after any end of a run.
void check_outcome(const TempDir& dir, const Scenario& sc, const Outcome& r) {
  EXPECT_EQ(own_files(dir), std::vector<std::string>{});
  std::string source = read_file(dir / "hello.c");
  ASSERT_EQ(r.out.compare(0, kBanner.size(), kBanner), 0);
  std::string message = r.out.substr(kBanner.size());
  if (r.status == Status::ok) {
    EXPECT_EQ(message, "");
    EXPECT_TRUE(source == kFormatted) << "the source's name holds " << source.size() << " bytes";
    EXPECT_TRUE(read_file(dir / "hello.bak") == kSource) << "the backup is not the original";
    EXPECT_FALSE(test::fs::exists(dir / "QZ.$$$"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "hello.c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    return;
  }
  EXPECT_TRUE(source == kSource) << "the source's name holds " << source.size()
                                 << " bytes, not the original";
  auto step = kStepMessages.find(r.status);
  ASSERT_NE(step, kStepMessages.end())
      << "status " << static_cast<int>(r.status) << ": " << message;
  EXPECT_EQ(message.compare(0, step->second.size(), step->second), 0) << message;
  // Where the message says the formatted text is kept, it is all there;
  // after a failure while it was written or saved, "QZ.$$$" holds what the
  // exit statuses promise: the part written so far, or all of it.
  const bool whole = message.find("the formatted text is in QZ.$$$") != std::string::npos ||
                     r.status == Status::save_failed || r.status == Status::mode_failed;
  const bool part = r.status == Status::read_failed || r.status == Status::write_failed;
  if (whole || part) {
    ASSERT_TRUE(test::fs::exists(dir / "QZ.$$$")) << "no QZ.$$$ holds the formatted text";
    std::string kept = read_file(dir / "QZ.$$$");
    if (whole) EXPECT_TRUE(kept == kFormatted) << "QZ.$$$ is not the whole formatted text";
    if (part)
      EXPECT_TRUE(kFormatted.compare(0, kept.size(), kept) == 0) << "QZ.$$$ is no part of it";
  }
  // An older backup is either kept or replaced by the whole original.
  if (test::fs::exists(dir / "hello.bak")) {
    std::string backup = read_file(dir / "hello.bak");
    EXPECT_TRUE(backup == kSource || (sc.leftovers && backup == kOldBackup))
        << "the backup holds " << backup.size() << " bytes";
  }
}

class FaultTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultTest, EveryFailingCallLeavesTheSourceWhole) {
  const Scenario& sc = GetParam();
  std::array<int, kOps> counts{};
  {
    TempDir dir;
    Outcome clean = run_once(dir, sc, kOps, 0, &counts);
    ASSERT_EQ(clean.status, Status::ok) << clean.out;
    check_outcome(dir, sc, clean);
  }
  std::string seen;
  for (int op = 0; op < kOps; ++op)
    seen += " " + std::string(kOpNames[op]) + " " + std::to_string(counts[op]);
  std::printf("calls of a clean run:%s\n", seen.c_str());
  for (int op = 0; op < kOps; ++op) {
    for (int n = 1; n <= counts[op]; ++n) {
      SCOPED_TRACE(std::string(kOpNames[op]) + " call " + std::to_string(n) + " of " +
                   std::to_string(counts[op]) + " fails");
      TempDir dir;
      Outcome r = run_once(dir, sc, static_cast<Op>(op), n, nullptr);
      ASSERT_TRUE(r.failed);
      check_outcome(dir, sc, r);
      // Most reads run on the thread that reads ahead: the message tells the
      // failed read's own text, whichever step it belongs to.
      if (op == Op::read) EXPECT_NE(r.out.find(": injected read fault\n"), std::string::npos);
    }
  }
}

// Even when the file system cannot say that two names are one file, a
// source spelled as the temporary file is refused and kept.
TEST(FaultTest, SourceNamedTempIsRefusedWhenTheFileSystemCannotTell) {
  for (const char* name : {"QZ.$$$", "./QZ.$$$"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir / "QZ.$$$", kSource);
    FaultDisk disk(true, true);
    disk.fail_at(Op::same_file, 1);
    InDir in(dir.path());
    const char* argv[] = {"ondrel", name};
    std::string out;
    EXPECT_EQ(run(2, argv, disk, out), Status::temp_input);
    EXPECT_EQ(out, kBanner + "Input file can not be QZ.$$$, the temp output file!\n");
    EXPECT_TRUE(read_file(dir / "QZ.$$$") == kSource);
  }
}

// The output is written while the source is still read: a failed write is
// reported with its own cause, even when a read fails after it.
TEST(FaultTest, AFailedWriteIsReportedWithItsOwnCause) {
  TempDir dir;
  write_file(dir / "hello.c", kSource);
  FaultDisk disk(true, true);
  disk.fail_at(Op::write, 1);
  disk.also_fail_at(Op::read, 4);
  InDir in(dir.path());
  const char* argv[] = {"ondrel", "hello.c"};
  std::string out;
  EXPECT_EQ(run(2, argv, disk, out), Status::write_failed);
  EXPECT_EQ(out, kBanner + "Could not write QZ.$$$, the temp output file: injected write fault\n");
  EXPECT_TRUE(read_file(dir / "hello.c") == kSource);
}

// Another program changes the source after the run read it and before the
// formatted text takes its name: the run formats the new state from the
// start, and the backup is the state it found.
TEST(FaultTest, SourceChangedBeforeTheReplaceIsFormattedAgain) {
  const std::string changed = "g()\n{\nz;\n}\n", formatted = "g()\n{\n    z;\n}\n";
  struct Case {
    const char* name;
    bool replaced;  // by another file under the same name, else rewritten in place
    bool unnamed;
  } cases[] = {{"rewritten", false, true},
               {"replaced", true, true},
               {"rewritten, named temp", false, false},
               {"replaced, named temp", true, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    write_file(dir / "hello.c", kSource);
    FaultDisk disk(true, true, k.unnamed);
    // The second lock is the source's, taken once the text is formatted.
    disk.before(Op::lock, 2, [&] {
      if (k.replaced) {
        write_file(dir / "other", changed);
        test::fs::rename(dir / "other", dir / "hello.c");
      } else {
        write_file(dir / "hello.c", changed);
      }
    });
    InDir in(dir.path());
    const char* argv[] = {"ondrel", "hello.c"};
    std::string out;
    EXPECT_EQ(run(2, argv, disk, out), Status::ok) << out;
    EXPECT_EQ(read_file(dir / "hello.c"), formatted);
    EXPECT_EQ(read_file(dir / "hello.bak"), changed);
    EXPECT_FALSE(test::fs::exists(dir / "QZ.$$$"));
    EXPECT_EQ(own_files(dir), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Renames, FaultTest,
                         ::testing::Values(Scenario{"Unix", true, true, false},
                                           Scenario{"UnixNamedTemp", true, true, true, false},
                                           Scenario{"UnixLeftovers", true, true, true},
                                           Scenario{"UnixNoLinks", true, false, true},
                                           Scenario{"Windows", false, true, false},
                                           Scenario{"WindowsLeftovers", false, true, true},
                                           Scenario{"DosNoLinks", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondrel
