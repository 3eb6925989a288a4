// File primitives on the host's POSIX calls, shared by the Unix layer and
// the DOS layer built on it. Each reports a failure in errno.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disk.h"
#include "platform/own_name.h"

namespace ondrel::posix {

// Opens a directory and waits for an exclusive lock on it; -1 on failure.
inline int lock_dir(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
  }
  return fd;
}

// Opens a file for reading, refusing a directory with `dir_error`; -1 on
// failure.
inline int open_file(const char* path, int dir_error) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = dir_error;
    return -1;
  }
  return fd;
}

// Reads up to n bytes: 0 at the end of the file, -1 on an error.
inline long read_some(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

// Writes all n bytes; a write that makes no progress counts as a full disk.
inline bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Starts the device writing what has been written to a new file every
// 256 KiB, so that the device works while the formatter does, and the sync
// before the file replaces the source has less left to wait for, on a 2 MB
// output as on a large one. Only a hint to the system: the sync still
// decides.
struct Writeback {
  static constexpr off_t kKick = 256 << 10;
  int fd = -1;
  off_t done = 0, pending = 0;

  void add(int to, std::size_t n) {
    if (to != fd) return;
    pending += static_cast<off_t>(n);
    if (pending < kKick) return;
#if defined(__linux__)
    ::sync_file_range(fd, done, pending, SYNC_FILE_RANGE_WRITE);
#endif
    done += pending;
    pending = 0;
  }
};

inline FileId file_id(const struct stat& st) {
  FileId id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// What identifies an open file, or a file by its host path; false with
// errno set where the system cannot tell.
inline bool identify(int fd, FileId& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = file_id(st);
  return true;
}
inline bool identify(const char* path, FileId& id) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  id = file_id(st);
  return true;
}
inline bool same_file(const char* a, const char* b) {
  FileId ia, ib;
  return identify(a, ia) && identify(b, ib) && ia.dev == ib.dev && ia.ino == ib.ino;
}

// A path in `dir` ("" or "." for the current directory).
inline std::string in_dir(const std::string& dir, const std::string& file) {
  if (dir.empty() || dir == ".") return file;
  return dir.back() == '/' ? dir + file : dir + "/" + file;
}

// A process number that no running process has: the run that used it ended.
inline bool ended(long pid) {
  if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the own files of runs that have ended from `dir`.
inline void remove_dead(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (struct dirent* e = ::readdir(d)) {
    long pid = own::own_pid(e->d_name);
    if (pid >= 0 && ended(pid)) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace ondrel::posix
