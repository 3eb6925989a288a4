// The platform layer for Unix.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/disk.h"
#include "platform/posix_io.h"

namespace ondrel {
namespace {

class PosixDisk final : public Disk {
 public:
  bool lock_dir(const std::string& dir, Handle& lock) override {
    int fd = posix::lock_dir(dir.c_str());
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
    written_ = posix::Writeback{fd};
    return true;
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    if (!posix::write_all(static_cast<int>(h), data, n)) return fail();
    written_.add(static_cast<int>(h), n);
    return true;
  }
  bool sync(Handle h) override { return ::fsync(static_cast<int>(h)) == 0 || fail(); }
  bool close(Handle h) override {
    if (h == written_.fd) written_ = {};
    return ::close(static_cast<int>(h)) == 0 || fail();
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
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  bool crlf() const override { return false; }
  const char* separators() const override { return "/"; }
  std::string last_error() const override { return error_.get(); }

 private:
  bool fail() {
    error_.set(std::strerror(errno));
    return false;
  }
  ErrorText error_;
  posix::Writeback written_;  // the file created last, while it is open
};

}  // namespace

std::unique_ptr<Disk> make_disk() { return std::make_unique<PosixDisk>(); }

}  // namespace ondrel
