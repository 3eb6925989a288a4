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
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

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
//
// A large file is also synced every 4 MiB while the writing goes on: on a
// virtual disk whose host caches what it is given, a started writeback only
// reaches that cache, and the final sync then waited for the whole file.
// The syncs are made by one thread, started with the first of them and kept
// for the files after it, so that a large output costs one thread, not one
// per sync. A failure of such a sync is kept and reported by settle() or
// stop(): the system reports a failed writeback once only, to the first
// sync that asks.
class Writeback {
 public:
  static constexpr off_t kKick = 256 << 10;
  static constexpr off_t kSyncEvery = 4 << 20;

  // `datasync` syncs a file's data, as fdatasync(); tests put a failing one.
  explicit Writeback(int (*datasync)(int) = ::fdatasync) : datasync_(datasync) {}
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;
  ~Writeback() {
    settle(fd_);
    if (!syncer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    syncer_.join();
  }

  // Follows the writes of `fd` from here on.
  void start(int fd) {
    settle(fd_);
    fd_ = fd;
    done_ = pending_ = synced_ = 0;
    error_ = 0;
  }
  // Stops following `fd`, once any sync of it has ended: before it closes.
  // The error number an earlier sync of it met and settle() did not tell.
  int stop(int fd) {
    if (fd != fd_ || fd < 0) return 0;
    int e = settle(fd);
    fd_ = -1;
    return e;
  }
  void add(int to, std::size_t n) {
    if (to != fd_ || fd_ < 0) return;
    pending_ += static_cast<off_t>(n);
    if (pending_ < kKick) return;
#if defined(__linux__)
    ::sync_file_range(fd_, done_, pending_, SYNC_FILE_RANGE_WRITE);
#endif
    done_ += pending_;
    pending_ = 0;
    if (done_ - synced_ < kSyncEvery || no_thread_) return;
    std::unique_lock<std::mutex> lock(mu_);
    if (asked_ >= 0) return;  // the last sync still runs: the next one waits
    if (!syncer_.joinable()) {
      try {
        syncer_ = std::thread([this] { serve(); });
      } catch (const std::exception&) {
        no_thread_ = true;  // no thread to be had: the final sync does it all
        return;
      }
    }
    synced_ = done_;
    asked_ = fd_;
    cv_.notify_all();
  }
  // Waits for a sync of `fd` in flight; the error number an earlier sync of
  // it met, 0 if none. Like the system, it tells an error once: the final
  // sync that reports it leaves the close after it alone.
  int settle(int fd) {
    if (fd != fd_ || fd < 0) return 0;
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return asked_ < 0; });
    int e = error_;
    error_ = 0;
    return e;
  }

 private:
  // The syncing thread: one sync for each that add() asks for.
  void serve() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return asked_ >= 0 || quit_; });
      if (asked_ < 0) return;
      int fd = asked_;
      lock.unlock();
      int e = datasync_(fd) != 0 ? errno : 0;
      lock.lock();
      if (e != 0 && error_ == 0) error_ = e;
      asked_ = -1;
      cv_.notify_all();
    }
  }

  int (*datasync_)(int);
  int fd_ = -1;
  off_t done_ = 0, pending_ = 0, synced_ = 0;
  bool no_thread_ = false;
  std::thread syncer_;
  std::mutex mu_;
  std::condition_variable cv_;
  int asked_ = -1;     // the file whose sync the thread is to make or makes
  bool quit_ = false;  // the thread ends
  int error_ = 0;      // under mu_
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
