// File primitives on the host's POSIX calls, shared by the Unix layer and
// the DOS layer built on it. Each reports a failure in errno.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

// Starts the device writing what has been written to a new file once a few
// MiB of it wait in memory, so that the device works while the formatter
// does, and the sync before the file replaces the source has less left to
// wait for. Only a hint to the system: the sync still decides.
struct Writeback {
  static constexpr off_t kKick = 4 << 20;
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

}  // namespace ondrel::posix
