// The end of a run: the formatted text takes the source's name only once it
// is safely on disk and the original is safely under the backup name. At
// every moment the source's name holds the complete original or the
// complete formatted text.
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/options.h"

namespace ondrel {
namespace {

constexpr const char* kTemp = "QZ.$$$";

// A copy of a file under a second name, for where a second name of the
// same file cannot be made. The copy is as private as the file. A copy that
// fails half-way is removed, so that no partial file keeps the name.
bool copy_file(Disk& disk, const std::string& from, const std::string& to, std::string& why) {
  Disk::Handle in = Disk::kBad, out = Disk::kBad;
  if (!disk.open_read(from, in)) {
    why = disk.last_error();
    return false;
  }
  if (!disk.create(to, out)) {
    why = disk.last_error();
    disk.close(in);
    return false;
  }
  std::vector<char> buf(256 * 1024);
  bool ok = disk.copy_mode(in, out);
  while (ok) {
    long n = disk.read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0 || !disk.write(out, buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ok = ok && disk.sync(out);
  ok = disk.close(out) && ok;
  disk.close(in);
  if (!ok) {
    why = disk.last_error();
    disk.remove(to);
  }
  return ok;
}

}  // namespace

Status replace_source(Disk& disk, const std::string& name, Disk::Handle source, Disk::Handle temp,
                      std::string& out) {
  bool mode_ok = disk.copy_mode(source, temp);
  std::string why = disk.last_error();
  if (!mode_ok) {
    disk.close(temp);
    disk.close(source);
    out += msg_mode_failed(name, why);
    return Status::mode_failed;
  }
  bool synced = disk.sync(temp);
  why = disk.last_error();
  bool closed = disk.close(temp);
  if (synced) why = disk.last_error();
  if (!synced || !closed) {
    disk.close(source);
    out += msg_save_failed(why);
    return Status::save_failed;
  }
  disk.close(source);

  const std::string backup = backup_name(name, disk.separators());
  if (disk.exists(backup)) disk.remove(backup);
  if (!disk.link(name, backup) && !copy_file(disk, name, backup, why)) {
    out += msg_backup_failed(backup, why);
    return Status::backup_failed;
  }
  if (disk.rename_replaces()) {
    if (!disk.rename(kTemp, name)) {
      out += msg_replace_failed(name, disk.last_error());
      return Status::replace_failed;
    }
    return Status::ok;
  }
  // Where a rename cannot replace its target, the source's name is free for
  // a moment; the original is complete under the backup name by then.
  if (!disk.remove(name)) {
    out += msg_replace_failed(name, disk.last_error());
    return Status::replace_failed;
  }
  if (!disk.rename(kTemp, name)) {
    // Give the source's name back its original, from the backup.
    why = disk.last_error();
    std::string ignored;
    if (disk.link(backup, name) || copy_file(disk, backup, name, ignored)) {
      out += msg_replace_failed(name, why);
    } else {
      out += msg_replace_lost(name, backup, why);
    }
    return Status::replace_failed;
  }
  return Status::ok;
}

}  // namespace ondrel
