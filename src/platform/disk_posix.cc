// The platform layer for Unix.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/disk.h"
#include "platform/posix_io.h"

namespace ondrel {
namespace {

class PosixDisk final : public Disk {
 public:
  explicit PosixDisk(bool unnamed) : unnamed_ok_(unnamed) {}

  bool lock_dir(const std::string& dir, Handle& lock) override {
    int fd = posix::lock_dir(dir.empty() ? "." : dir.c_str());
    if (fd < 0) return fail();
    lock = fd;
    return true;
  }
  void unlock_dir(Handle lock) override {
    if (lock != kBad) ::close(static_cast<int>(lock));
  }
  bool open_read(const std::string& path, Handle& h) override {
    int fd = posix::open_file(path.c_str(), EISDIR);
    if (fd < 0) return fail();
    h = fd;
    return true;
  }
  long read(Handle h, char* buf, std::size_t n) override {
    long got = posix::read_some(static_cast<int>(h), buf, n);
    if (got < 0) fail();
    return got;
  }
  bool create(const std::string& path, Handle& h) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    h = fd;
    written_.start(fd);
    return true;
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    if (!posix::write_all(static_cast<int>(h), data, n)) return fail();
    written_.add(static_cast<int>(h), n);
    return true;
  }
  bool sync(Handle h) override {
    if (int e = written_.settle(static_cast<int>(h))) {
      errno = e;
      return fail();
    }
    return ::fsync(static_cast<int>(h)) == 0 || fail();
  }
  bool sync_fs(Handle h) override { return ::syncfs(static_cast<int>(h)) == 0 || fail(); }
  bool close(Handle h) override {
    // A file closed without a sync of its own (the tree program syncs the
    // whole file system) must still fail on what an early sync met.
    int e = written_.stop(static_cast<int>(h));
    forget_unnamed(h);
    bool closed = ::close(static_cast<int>(h)) == 0;
    if (e != 0) errno = e;
    return (closed && e == 0) || fail();
  }
  bool exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 || fail(); }
  bool rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 || fail();
  }
  bool rename_replaces() const override { return true; }
  bool link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 || fail();
  }
  bool copy_mode(Handle from, Handle to) override {
    struct stat st;
    if (::fstat(static_cast<int>(from), &st) != 0) return fail();
    return ::fchmod(static_cast<int>(to), st.st_mode & 07777) == 0 || fail();
  }
  bool same_file(const std::string& a, const std::string& b) override {
    return posix::same_file(a.c_str(), b.c_str());
  }
  bool identify(Handle h, FileId& id) override {
    return posix::identify(static_cast<int>(h), id) || fail();
  }
  bool identify(const std::string& path, FileId& id) override {
    return posix::identify(path.c_str(), id) || fail();
  }

  // On Linux the file is made without a name (O_TMPFILE) where the file
  // system allows it, and gets its name only at the end of the run.
  bool create_own(const std::string& dir, Handle& h, std::string& name) override {
    name = posix::in_dir(dir, own::own_name(static_cast<long>(::getpid()), tags_.take()));
#ifdef O_TMPFILE
    if (unnamed_ok_) {
      int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0 && nameable(fd)) {
        remember_unnamed(fd);
        last_unnamed_ = true;
        h = fd;
        written_.start(fd);
        return true;
      }
      if (fd >= 0) {
        ::close(fd);
      } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return fail();
      }
    }
#endif
    last_unnamed_ = false;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    h = fd;
    written_.start(fd);
    return true;
  }
  // A file that could not be named stays unnamed, so that another name may
  // be tried.
  bool name_own(Handle h, const std::string& name) override {
    if (!is_unnamed(h)) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(h);
    bool named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
    if (!named) {
      int e = errno;
      named = ::linkat(static_cast<int>(h), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
      if (!named) errno = e;
    }
#endif
    if (!named) return fail();
    forget_unnamed(h);
    return true;
  }
  // A run whose own file has no name leaves one behind only when it is
  // killed in the short step between naming it and the rename. Looking
  // through a directory of thousands of files costs more than a whole run
  // on a small file, so where this run's file had no name, one run in 32
  // looks through such a large directory; a small one is looked through
  // every time.
  void remove_dead(const std::string& dir) override {
    if (last_unnamed_ && large_dir(dir) && tags_.take() % 32 != 0) return;
    posix::remove_dead(dir);
  }
  bool read_link(const std::string& path, std::string& target) override {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
    target.assign(buf, static_cast<std::size_t>(n));
    return true;
  }

  bool crlf() const override { return false; }
  const char* separators() const override { return "/"; }
  std::string last_error() const override { return error_.get(); }

 private:
  bool fail() {
    error_.set(std::strerror(errno));
    return false;
  }
  // More than a few thousand names (ext4 gives a directory of 2,000 short
  // names 40 KiB).
  static bool large_dir(const std::string& dir) {
    struct stat st;
    return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && st.st_size > (64 << 10);
  }
  // An unnamed file can be named only through /proc.
  static bool nameable(int fd) {
    return ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0;
  }
  void remember_unnamed(Handle h) {
    std::lock_guard<std::mutex> lock(mu_);
    unnamed_.push_back(h);
  }
  bool is_unnamed(Handle h) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(unnamed_.begin(), unnamed_.end(), h) != unnamed_.end();
  }
  bool forget_unnamed(Handle h) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(unnamed_.begin(), unnamed_.end(), h);
    if (it == unnamed_.end()) return false;
    unnamed_.erase(it);
    return true;
  }

  const bool unnamed_ok_;
  ErrorText error_;
  posix::Writeback written_;  // the file created last, while it is open
  own::Tags tags_;
  std::mutex mu_;
  std::vector<Handle> unnamed_;  // own files still without a name
  bool last_unnamed_ = false;    // the latest own file had no name at first
};

}  // namespace

// ONDREL_NAMED_TEMP=1 makes the run's own file named from the start, as on
// file systems without unnamed files.
std::unique_ptr<Disk> make_disk() {
  const char* named = ::getenv("ONDREL_NAMED_TEMP");
  return make_disk(!(named && *named == '1'));
}
std::unique_ptr<Disk> make_disk(bool unnamed_temps) {
  return std::make_unique<PosixDisk>(unnamed_temps);
}

}  // namespace ondrel
