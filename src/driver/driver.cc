// The start-up checks and the run over one file.
#include "driver/driver.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/commit.h"
#include "driver/file_source.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "engine/format.h"
#include "io/background_sink.h"
#include "platform/listing.h"

namespace ondrel {
namespace {

constexpr const char* kTemp = "QZ.$$$";
constexpr std::uint64_t kSplitFrom = 8 << 20;
constexpr int kSplitFewest = 4;   // processors for a split at all
constexpr int kSplitThreads = 8;  // and the most threads it takes

class FileSink final : public Sink {
 public:
  FileSink(Disk& disk, Disk::Handle h) : disk_(disk), h_(h) {}
  bool write(const char* data, std::size_t n) override {
    if (disk_.write(h_, data, n)) return true;
    error_ = disk_.last_error();  // on the thread that wrote
    return false;
  }
  // The text of the failed write, once the writing has ended.
  const std::string& error() const { return error_; }

 private:
  Disk& disk_;
  Disk::Handle h_;
  std::string error_;
};

// The source, open for reading, on every way out.
struct Opened {
  Disk& disk;
  Disk::Handle h = Disk::kBad;
  ~Opened() { close(); }
  void close() {
    if (h != Disk::kBad) disk.close(h);
    h = Disk::kBad;
  }
};

// The run's own file beside the source: open while it is written, then
// under its name until it takes the source's name or "QZ.$$$". Whatever is
// left of it at the end of the run goes.
struct Own {
  Disk& disk;
  Disk::Handle h = Disk::kBad;
  std::string name;
  bool named = false;
  ~Own() { drop(); }
  void drop() {
    if (h != Disk::kBad) disk.close(h);
    h = Disk::kBad;
    if (named) remove_own_temp(disk, name);
    named = false;
  }
};

// True when the name spells "QZ.$$$" in the current directory, whatever
// the file system can tell about it.
bool names_temp(const std::string& name, const char* separators) {
  auto sep = name.find_last_of(separators);
  std::string dir = sep == std::string::npos ? "" : name.substr(0, sep);
  std::string file = sep == std::string::npos ? name : name.substr(sep + 1);
  return file == kTemp && (dir.empty() || dir == ".");
}

// At an abnormal end the formatted text, or as much of it as there is, is
// put in "QZ.$$$" in the current directory, as the exit statuses promise:
// by a rename, or by a synced copy where the source lies on another file
// system or drive. False when it could not be kept.
bool keep_in_temp(Disk& disk, Own& own) {
  Disk::Handle lock = Disk::kBad;
  if (!disk.lock_dir(".", lock)) {
    own.drop();
    return false;
  }
  bool ok = true;
  std::string why;
  if (own.h != Disk::kBad && !disk.name_own(own.h, own.name)) {
    // It cannot be named beside the source: it is named "QZ.$$$" at once,
    // where the two directories lie on one file system.
    if (disk.exists(kTemp)) disk.remove(kTemp);
    ok = disk.name_own(own.h, kTemp);
    disk.close(own.h);
    own.h = Disk::kBad;
    disk.unlock_dir(lock);
    return ok;
  }
  if (own.h != Disk::kBad) {
    ok = close_own_temp(disk, own.h, own.name, why);
    own.h = Disk::kBad;
    own.named = ok;
  }
  if (ok) {
    if (!disk.rename_replaces() && disk.exists(kTemp)) disk.remove(kTemp);
    if (disk.rename(own.name, kTemp)) {
      own.named = false;
    } else {
      ok = copy_synced(disk, own.name, kTemp, why);
    }
  }
  own.drop();
  disk.unlock_dir(lock);
  return ok;
}

// After a normal end no "QZ.$$$" is left: one that another run left is
// removed, as at the start. Usually there is none, and then the lock is
// not needed: a run that keeps its text there after this look ends after
// this run.
void clear_temp(Disk& disk) {
  if (!disk.exists(kTemp)) return;
  Disk::Handle lock = Disk::kBad;
  bool locked = disk.lock_dir(".", lock);
  if (disk.exists(kTemp)) disk.remove(kTemp);
  if (locked) disk.unlock_dir(lock);
}

}  // namespace

Status run(int argc, const char* const* argv, Disk& disk, std::string& out) {
  out += banner();
  if (argc < 2 || argc > 4) {
    out += usage(argc > 0 ? argv[0] : "");
    return Status::usage;
  }
  const std::string name = argv[1];
  const char* seps = disk.separators();
  if (names_backup(name, seps)) {
    out += msg_bak_input();
    return Status::bak_input;
  }

  // A link is followed to the file it finally names; that file is
  // formatted, and its backup and the run's own file go beside it.
  std::string path;
  Opened source{disk};
  if (!resolve_source(disk, name, path) || !disk.open_read(path, source.h)) {
    out += msg_not_found(name);
    return Status::not_found;
  }
  if (names_temp(name, seps) || names_temp(path, seps) || disk.same_file(name, kTemp)) {
    out += msg_temp_input();
    return Status::temp_input;
  }
  // Where names differ only in case ("hello.Bak") or a symbolic link joins
  // them, the backup name is the source itself: clearing it for the backup
  // would take the source away. A second hard link is only a name (a run
  // killed between its backup and its rename leaves one) and is replaced.
  // Another run's end may show the two names as one file for a moment; under
  // the source's lock no run is in the middle of its end.
  const std::string backup = backup_name(path, seps);
  const std::string dir = dir_of(disk, path);
  auto refused = [&] {
    return disk.same_file(path, backup) && !backup_is_second_link(disk, path, backup);
  };
  if (refused()) {
    Disk::Handle lock = Disk::kBad;
    bool locked = lock_source(disk, dir, lock);
    bool same = refused();
    if (locked) unlock_source(disk, lock);
    if (same || !locked) {
      out += msg_bak_input();
      return Status::bak_input;
    }
  }

  Settings settings;
  settings.indent = indent_option(argc, argv);
  settings.use_tabs = tab_option(argc, argv);
  settings.crlf = disk.crlf();
  {
    // The current directory's lock guards the name "QZ.$$$" only, for the
    // moments that touch it: here an older one is removed, and the name is
    // tried, so that an abnormal end can give the formatted text that name.
    Disk::Handle lock = Disk::kBad;
    if (!disk.lock_dir(".", lock)) {
      out += msg_no_lock(disk.last_error());
      return Status::no_lock;
    }
    disk.remove(kTemp);  // usually there is none
    Disk::Handle temp = Disk::kBad;
    bool made = disk.create(kTemp, temp);
    if (made) disk.close(temp);
    if (made && settings.indent != 0) disk.remove(kTemp);
    disk.unlock_dir(lock);
    if (!made) {
      out += msg_no_temp();
      return Status::no_temp;
    }
    if (settings.indent == 0) {
      out += msg_indent_range();
      return Status::indent_range;
    }
  }

  // Once for each state of the source that the run finds: when another run
  // or program changed it while it was formatted, it is formatted again.
  for (;;) {
    Own own{disk, Disk::kBad, {}, false};
    if (!create_own_temp(disk, dir, own.h, own.name)) {
      out += msg_no_temp();
      return Status::no_temp;
    }
    FileId read;
    if (!disk.identify(source.h, read)) {
      out += msg_read_failed(name, disk.last_error());
      keep_in_temp(disk, own);
      return Status::read_failed;
    }
    // Large blocks where the reading and writing threads have processors of
    // their own; on one processor they only take turns, and small blocks keep
    // the memory of a run within 1 MiB of a small file's.
    const int cpus = processors();
    const bool cores = cpus > 1;
    // A large file is formatted on up to eight processors; a smaller one in
    // one pass, without a thread of formatting more. On 15 cores, 100 MB of
    // headers in place took 1.6 times a synced write of the output on four
    // threads, 1.2 on six and 1.0 to 1.25 on eight; ten and twelve gained
    // little more, and each thread holds its chunks. Below four processors
    // the reading, writing and syncing threads take them.
    Parallel split;
    if (cpus >= kSplitFewest && read.size > kSplitFrom)
      split.threads = std::min(cpus, kSplitThreads);
    FileSource in(disk, source.h,
                  cores ? BackgroundSource::kSlotSize : BackgroundSource::kSmallSlot);
    FileSink file(disk, own.h);
    std::string report;
    bool read_failed = false;
    Status status;
    {
      BackgroundSink sink(file, cores ? BackgroundSink::kSlotSize : BackgroundSink::kSmallSlot);
      status = format_stream(in, sink, settings, report, &read_failed, split);
      in.stop();  // before the source is closed on any way out
      if (!sink.finish() && status == Status::ok) status = Status::write_failed;
    }
    std::string why;
    if (status == Status::too_long) {
      out += report;
    } else if (status == Status::write_failed) {
      out += msg_write_failed(file.error());
    } else if (read_failed) {
      status = Status::read_failed;
      out += msg_read_failed(name, in.why);
    } else if (!disk.copy_mode(source.h, own.h)) {
      status = Status::mode_failed;
      out += msg_mode_failed(name, disk.last_error());
    } else if (!disk.sync(own.h)) {
      status = Status::save_failed;
      out += msg_save_failed(disk.last_error());
    }
    if (status != Status::ok) {
      keep_in_temp(disk, own);
      return status;
    }
    source.close();

    // Files that killed runs left go first, outside the lock: a name tells
    // whose the file was, and a run that is still alive keeps its own.
    remove_dead_temps(disk, dir);
    // The end of the run, under the lock of the source's directory: the
    // only part of a run that runs on one directory take turns over.
    Disk::Handle lock = Disk::kBad;
    if (!lock_source(disk, dir, lock)) {
      why = disk.last_error();
      out += dir.empty() ? msg_no_lock(why) : msg_no_source_lock(dir, why);
      keep_in_temp(disk, own);
      return Status::no_lock;
    }
    // Named, then closed, each step on its own, so that after a failure of
    // either the formatted text is still kept in "QZ.$$$".
    bool saved = disk.name_own(own.h, own.name);
    if (saved) {
      own.named = true;
      saved = disk.close(own.h);
      own.h = Disk::kBad;
    }
    if (!saved) {
      why = disk.last_error();
      unlock_source(disk, lock);
      out += msg_save_failed(why);
      keep_in_temp(disk, own);
      return Status::save_failed;
    }
    bool lost = false;
    Commit done = commit_formatted(disk, path, read, own.name, backup, why, &lost);
    if (done == Commit::ok) own.named = false;
    if (done == Commit::changed) own.drop();
    unlock_source(disk, lock);
    switch (done) {
      case Commit::ok:
        clear_temp(disk);
        return Status::ok;
      case Commit::changed:
        if (!disk.open_read(path, source.h)) {
          out += msg_not_found(name);
          return Status::not_found;
        }
        continue;
      case Commit::backup_failed: {
        bool kept = keep_in_temp(disk, own);
        out += msg_backup_failed(backup, why, kept);
        return Status::backup_failed;
      }
      case Commit::replace_failed: {
        bool kept = keep_in_temp(disk, own);
        out +=
            lost ? msg_replace_lost(path, backup, why, kept) : msg_replace_failed(path, why, kept);
        return Status::replace_failed;
      }
    }
  }
}

}  // namespace ondrel
