// The platform layer for DOS, with the rules of the DOS file services: a
// delete fails on a missing or read-only file, a rename refuses an existing
// target, there are no hard links, text files end their lines with carriage
// return and line feed, and "\", "/" and ":" all end a directory part. It is
// built on the host's POSIX calls, so that the DOS rules can be run and
// tested where no DOS compiler is to be had.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/disk.h"
#include "platform/posix_io.h"

namespace ondrel {
namespace {

// DOS takes "\" and "/" alike inside a path; the host knows only "/".
std::string host_path(const std::string& path) {
  std::string p = path;
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  return p;
}

class DosDisk final : public Disk {
 public:
  // DOS runs one program at a time and needs no lock; on the host several
  // runs may share a directory, so they take turns as they would under a
  // multitasker with file sharing loaded.
  bool lock_dir(const std::string& dir, Handle& lock) override {
    int fd = posix::lock_dir(dir.empty() ? "." : host_path(dir).c_str());
    if (fd < 0) return fail();
    lock = fd;
    return true;
  }
  void unlock_dir(Handle lock) override {
    if (lock != kBad) ::close(static_cast<int>(lock));
  }

  // Raw bytes, as the DOS read service gives them: the reader drops the
  // carriage returns and keeps the Ctrl-Z rule.
  bool open_read(const std::string& path, Handle& h) override {
    int fd = posix::open_file(host_path(path).c_str(), EACCES);  // DOS opens no directory as a file
    if (fd < 0) return fail();
    h = fd;
    return true;
  }
  long read(Handle h, char* buf, std::size_t n) override {
    long got = posix::read_some(static_cast<int>(h), buf, n);
    if (got < 0) fail();
    return got;
  }
  // The DOS create service truncates an existing file but refuses a
  // read-only one.
  bool create(const std::string& path, Handle& h) override {
    const std::string p = host_path(path);
    if (read_only(p)) return refuse(EACCES);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    h = fd;
    return true;
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    return posix::write_all(static_cast<int>(h), data, n) || fail();
  }
  // DOS writes a file's buffers and directory entry to the disk at close;
  // the host's fsync stands for that here.
  bool sync(Handle h) override { return ::fsync(static_cast<int>(h)) == 0 || fail(); }
  bool close(Handle h) override { return ::close(static_cast<int>(h)) == 0 || fail(); }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(host_path(path).c_str(), &st) == 0;
  }
  // The delete service fails on a missing file, a directory and a file with
  // the read-only attribute (a file without write permission on the host).
  bool remove(const std::string& path) override {
    const std::string p = host_path(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return fail();
    if (S_ISDIR(st.st_mode) || read_only(p)) return refuse(EACCES);
    return ::unlink(p.c_str()) == 0 || fail();
  }
  // The rename service refuses an existing target. Where the host can,
  // the refusal and the rename are one step, so no other program's file can
  // be replaced between a test and the rename.
  bool rename(const std::string& from, const std::string& to) override {
    const std::string f = host_path(from), t = host_path(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return fail();
#endif
    struct stat st;
    if (::lstat(t.c_str(), &st) == 0) return refuse(EEXIST);
    return ::rename(f.c_str(), t.c_str()) == 0 || fail();
  }
  bool rename_replaces() const override { return false; }
  bool link(const std::string&, const std::string&) override { return refuse(ENOTSUP); }
  // DOS files carry attributes, not permission bits, and a new file starts
  // with none set: nothing to copy. A read-only source could be neither
  // deleted nor replaced, so it is refused here, before the backup is made.
  bool copy_mode(Handle from, Handle) override {
    struct stat st;
    if (::fstat(static_cast<int>(from), &st) != 0) return fail();
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      error_.set("the file is read-only");
      return false;
    }
    return true;
  }
  bool same_file(const std::string& a, const std::string& b) override {
    return posix::same_file(host_path(a).c_str(), host_path(b).c_str());
  }
  bool identify(Handle h, FileId& id) override {
    return posix::identify(static_cast<int>(h), id) || fail();
  }
  bool identify(const std::string& path, FileId& id) override {
    return posix::identify(host_path(path).c_str(), id) || fail();
  }
  // DOS has no unnamed files: the run's own file has its name from the
  // start, one that later runs recognise once its run has ended.
  bool create_own(const std::string& dir, Handle& h, std::string& name) override {
    name = posix::in_dir(dir, own::own_name(static_cast<long>(::getpid()), tags_.take()));
    int fd = ::open(host_path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail();
    h = fd;
    return true;
  }
  bool name_own(Handle, const std::string&) override { return true; }
  void remove_dead(const std::string& dir) override { posix::remove_dead(host_path(dir)); }
  // DOS knows no symbolic links.
  bool read_link(const std::string&, std::string&) override { return false; }

  bool crlf() const override { return true; }
  const char* separators() const override { return "\\/:"; }
  std::string last_error() const override { return error_.get(); }

 private:
  // The read-only attribute: no write permission for anyone. Tested on the
  // mode bits, since the host's access() lets a superuser write anything.
  static bool read_only(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }
  bool refuse(int code) {
    errno = code;
    return fail();
  }
  bool fail() {
    error_.set(std::strerror(errno));
    return false;
  }
  ErrorText error_;
  own::Tags tags_;
};

// Standard output as a DOS text stream, as the DOS C library opens it: each
// "\n" goes out as carriage return and line feed.
ssize_t dos_text_write(void*, const char* data, std::size_t n) {
  char buf[4096];
  std::size_t used = 0;
  auto drain = [&] {
    const char* p = buf;
    while (used > 0) {
      ssize_t put = ::write(STDOUT_FILENO, p, used);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      used -= static_cast<std::size_t>(put);
    }
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (used + 2 > sizeof buf && !drain()) return -1;
    if (data[i] == '\n') buf[used++] = '\r';
    buf[used++] = data[i];
  }
  return drain() ? static_cast<ssize_t>(n) : -1;
}

void use_dos_stdout() {
  static bool done = false;
  if (done) return;
  done = true;
  std::fflush(stdout);
  cookie_io_functions_t io{nullptr, dos_text_write, nullptr, nullptr};
  if (FILE* text = ::fopencookie(nullptr, "w", io)) stdout = text;
}

}  // namespace

std::unique_ptr<Disk> make_disk() {
  use_dos_stdout();
  return std::make_unique<DosDisk>();
}
std::unique_ptr<Disk> make_disk(bool) { return make_disk(); }

}  // namespace ondrel
