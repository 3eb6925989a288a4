// The operating-system services that the driver needs to replace a source
// file safely, behind one small interface so that each platform (and each
// test that injects a fault) supplies its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ondrel {

// The text of a layer's latest failure, kept for each thread as errno is:
// the output file is written on a thread of its own while the source is
// read, and a failed write must be reported with its own text even when a
// read fails after it.
class ErrorText {
 public:
  void set(std::string text) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto me = std::this_thread::get_id();
    for (auto& [id, t] : texts_) {
      if (id == me) {
        t = std::move(text);
        return;
      }
    }
    texts_.emplace_back(me, std::move(text));
  }
  std::string get() const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto me = std::this_thread::get_id();
    for (const auto& [id, t] : texts_) {
      if (id == me) return t;
    }
    return {};
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::thread::id, std::string>> texts_;
};

// What a run saw of a source when it opened it, to tell later whether the
// name still holds that file unchanged.
struct FileId {
  std::uint64_t dev = 0, ino = 0, size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileId&) const = default;
};

// The writes of the file being written and the reads of the source may each
// run on a thread of their own, at the same time as each other and as the
// caller's other calls; create and close of those files run while none of
// theirs does. last_error() tells the latest failure of the calling thread.
class Disk {
 public:
  using Handle = std::intptr_t;
  static constexpr Handle kBad = -1;

  virtual ~Disk() = default;

  // Takes an exclusive lock on a directory, waiting for other runs that
  // hold it, so that runs in one directory take turns with "QZ.$$$".
  virtual bool lock_dir(const std::string& dir, Handle& lock) = 0;
  virtual void unlock_dir(Handle lock) = 0;

  virtual bool open_read(const std::string& path, Handle& h) = 0;
  // Reads up to n bytes; 0 at the end of the file, -1 on an error.
  virtual long read(Handle h, char* buf, std::size_t n) = 0;
  // Creates or truncates a file for writing.
  virtual bool create(const std::string& path, Handle& h) = 0;
  // Writes all n bytes or fails.
  virtual bool write(Handle h, const char* data, std::size_t n) = 0;
  // Forces the written bytes onto the storage device.
  virtual bool sync(Handle h) = 0;
  virtual bool close(Handle h) = 0;

  virtual bool exists(const std::string& path) = 0;
  // Removes a file; fails when there is none or it cannot be removed.
  virtual bool remove(const std::string& path) = 0;
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // True when rename() replaces an existing target in one step.
  virtual bool rename_replaces() const = 0;
  // Makes `to` a second name of the file `from`.
  virtual bool link(const std::string& from, const std::string& to) = 0;
  // Gives the file open as `to` the permission bits of the file open as `from`.
  virtual bool copy_mode(Handle from, Handle to) = 0;
  // True when both names exist and name one file.
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  // True when text files end their lines with carriage return and line feed.
  virtual bool crlf() const = 0;
  // The characters that end a directory part in a path.
  virtual const char* separators() const = 0;

  // What the open file is, and what the name names (through links).
  virtual bool identify(Handle h, FileId& id) = 0;
  virtual bool identify(const std::string& path, FileId& id) = 0;
  // Syncs the whole file system that holds the open file (syncfs); false
  // where the platform has no such call: then each file is synced.
  virtual bool sync_fs(Handle) { return false; }

  // A file of the run's own in `dir`, for writing. `name` is the name it has
  // or will have: where the system allows, the file has no name until
  // name_own gives it one, so that a run killed before then leaves nothing.
  // The name tells later runs whose it was (remove_dead).
  virtual bool create_own(const std::string& dir, Handle& h, std::string& name) = 0;
  // Gives an unnamed file of the run's own its name; true at once for one
  // that has it already.
  virtual bool name_own(Handle h, const std::string& name) = 0;
  // Removes the files that runs which have ended left in `dir`.
  virtual void remove_dead(const std::string& dir) = 0;
  // The target of a symbolic link, as stored; false when `path` is none.
  virtual bool read_link(const std::string& path, std::string& target) = 0;

  // The system's text for the latest failure on the calling thread.
  virtual std::string last_error() const = 0;
};

// The platform layer that this build was made with.
std::unique_ptr<Disk> make_disk();
// The same, with the run's own files named from the start (false) even
// where the system could leave them unnamed until the end of the run.
std::unique_ptr<Disk> make_disk(bool unnamed_temps);

}  // namespace ondrel
