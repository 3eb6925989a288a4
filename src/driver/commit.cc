// The end of a run that changes a file: the formatted text takes the
// source's name only once it is safely on disk and the original is safely
// under the backup name. At every moment the source's name holds the
// complete original or the complete formatted text.
#include "driver/commit.h"

#include <cstring>
#include <vector>

namespace ondrel {
namespace {

// Joins a directory part and a name.
std::string join(const Disk& disk, const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (std::strchr(disk.separators(), dir.back())) return dir + name;
  return dir + disk.separators()[0] + name;
}

bool absolute(const Disk& disk, const std::string& path) {
  if (path.empty()) return false;
  if (std::strchr(disk.separators(), path[0])) return true;
  return path.size() > 1 && path[1] == ':';  // a drive letter
}

}  // namespace

std::string dir_of(const Disk& disk, const std::string& path) {
  auto sep = path.find_last_of(disk.separators());
  if (sep == std::string::npos) return "";
  // The root, a drive ("c:") and a drive's root ("c:\") keep their separator.
  if (sep == 0 || path[sep] == ':' || path[sep - 1] == ':') return path.substr(0, sep + 1);
  return path.substr(0, sep);
}

bool copy_synced(Disk& disk, const std::string& from, const std::string& to, std::string& why) {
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
  if (!ok) why = disk.last_error();
  if (!disk.close(out) && ok) {
    why = disk.last_error();
    ok = false;
  }
  disk.close(in);
  if (!ok) disk.remove(to);
  return ok;
}

Commit commit_formatted(Disk& disk, const std::string& source, const FileId& read,
                        const std::string& temp, const std::string& backup, std::string& why,
                        bool* lost) {
  if (lost) *lost = false;
  FileId now;
  if (!disk.identify(source, now) || !(now == read)) return Commit::changed;
  if (!backup.empty()) {
    // Where names differ only in case, or a link joins them, the backup name
    // may be the source itself: clearing it would take the source away.
    FileId other;
    if (disk.identify(backup, other) && other.dev == now.dev && other.ino == now.ino &&
        !backup_is_second_link(disk, source, backup)) {
      why = "it is the source itself";
      return Commit::backup_failed;
    }
    if (disk.exists(backup)) disk.remove(backup);
    if (!disk.link(source, backup) && !copy_synced(disk, source, backup, why))
      return Commit::backup_failed;
  }
  if (disk.rename_replaces()) {
    if (disk.rename(temp, source)) return Commit::ok;
    why = disk.last_error();
    return Commit::replace_failed;
  }
  // Where a rename cannot replace its target, the source's name is free for
  // a moment; the original is complete under the backup name by then.
  if (!disk.remove(source)) {
    why = disk.last_error();
    return Commit::replace_failed;
  }
  if (disk.rename(temp, source)) return Commit::ok;
  // Give the source's name back its original, from the backup.
  why = disk.last_error();
  std::string ignored;
  if (backup.empty() ||
      !(disk.link(backup, source) || copy_synced(disk, backup, source, ignored))) {
    if (lost) *lost = true;
  }
  return Commit::replace_failed;
}

bool create_own_temp(Disk& disk, const std::string& dir, Disk::Handle& h, std::string& name) {
  return disk.create_own(dir, h, name);
}

void remove_dead_temps(Disk& disk, const std::string& dir) { disk.remove_dead(dir); }

bool close_own_temp(Disk& disk, Disk::Handle h, const std::string& name, std::string& why) {
  bool named = disk.name_own(h, name);
  if (!named) why = disk.last_error();
  bool closed = disk.close(h);
  if (!named) disk.remove(name);  // where it had its name from the start
  if (named && !closed) {
    why = disk.last_error();
    disk.remove(name);
  }
  return named && closed;
}

void remove_own_temp(Disk& disk, const std::string& name) { disk.remove(name); }

bool lock_source(Disk& disk, const std::string& dir, Disk::Handle& lock) {
  return disk.lock_dir(dir.empty() ? "." : dir, lock);
}

void unlock_source(Disk& disk, Disk::Handle lock) { disk.unlock_dir(lock); }

bool backup_is_second_link(Disk& disk, const std::string& source, const std::string& backup) {
  auto low = [](char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  };
  bool one_name = source.size() == backup.size();
  for (std::size_t k = 0; one_name && k < source.size(); ++k)
    one_name = low(source[k]) == low(backup[k]);
  std::string target;
  return !one_name && !disk.read_link(backup, target) && disk.same_file(source, backup);
}

bool resolve_source(Disk& disk, const std::string& name, std::string& resolved) {
  std::string at = name;
  // As many links as the system itself follows before it calls it a loop.
  for (int hops = 0; hops <= 40; ++hops) {
    std::string target;
    if (!disk.read_link(at, target)) {
      resolved = at;
      return hops == 0 || disk.exists(at);
    }
    at = absolute(disk, target) ? target : join(disk, dir_of(disk, at), target);
  }
  return false;
}

}  // namespace ondrel
