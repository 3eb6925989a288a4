// The run over a tree. The main thread walks and hands the files to the
// workers; their results come back in walk order, so that lists, diffs
// and messages read the same whatever the number of threads. In place, the
// changed files wait in a group until the group is full: then each file
// system is synced once, and only then are the group's backups made and
// its renames done.
#include "tree/tree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "driver/commit.h"
#include "driver/file_source.h"
#include "driver/options.h"
#include "engine/format.h"
#include "tree/change_sink.h"
#include "tree/tree_options.h"
#include "tree/unified_diff.h"
#include "tree/walk.h"
#include "verify/checked.h"
#include "verify/comparison.h"

namespace ondrel::tree {
namespace {

using Clock = std::chrono::steady_clock;

// A group ends at this many files or bytes of formatted text, so that the
// temporary files never take much room and a sync never waits for long.
constexpr std::size_t kGroupFiles = 1000;
constexpr std::uint64_t kGroupBytes = 256u << 20;
constexpr std::size_t kBlock = FileSource::kBlock;

// A changed file whose formatted text is complete in its temporary file.
struct Pending {
  std::string source;  // the file itself, a link resolved
  FileId read;
  std::string temp;
};

enum class Outcome { unchanged, changed, pending, failed, duplicate };

struct Done {
  Outcome outcome = Outcome::failed;
  std::string path;  // as the walk found it
  std::string out;   // for standard output: a list line or a diff
  std::string why;   // for a failure
  std::uint64_t bytes = 0;
  Pending pending;
};

// The name in the diff's headers: a leading "./" says nothing to patch.
std::string diff_name(std::string path) {
  while (path.size() > 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) path.erase(0, 2);
  for (char& ch : path) {
    if (ch == '\\') ch = '/';
  }
  return path;
}

bool read_all(Disk& disk, Disk::Handle h, std::string& text, std::string& why) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  for (;;) {
    long n = disk.read(h, buf.get(), kBlock);
    if (n == 0) return true;
    if (n < 0) {
      why = disk.last_error();
      return false;
    }
    text.append(buf.get(), static_cast<std::size_t>(n));
  }
}

// One status line on a terminal, redrawn at most ten times a second;
// messages clear it before they are written.
class Screen {
 public:
  Screen(const Console& console, bool progress)
      : c_(console), progress_(progress && console.err_terminal), start_(Clock::now()) {}

  void message(std::FILE* to, const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    wipe();
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
  }
  void tick(std::size_t done, std::size_t total, std::uint64_t bytes, const std::string& path) {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mu_);
    auto now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    double secs = std::chrono::duration<double>(now - start_).count();
    double rate = secs > 0 ? static_cast<double>(bytes) / 1e6 / secs : 0;
    int percent = total ? static_cast<int>(100.0 * static_cast<double>(done) / total) : 100;
    char head[96];
    std::snprintf(head, sizeof head, "%zu/%zu files %3d%% %7.1f MB/s ", done, total, percent, rate);
    std::string line = head;
    const std::size_t room = c_.width > 1 ? static_cast<std::size_t>(c_.width - 1) : 79;
    if (line.size() + 3 < room) {
      const std::size_t left = room - line.size();
      line += path.size() <= left ? path : "..." + path.substr(path.size() - (left - 3));
    }
    if (line.size() > room) line.resize(room);
    std::string text = "\r" + line;
    if (line.size() < shown_) text += std::string(shown_ - line.size(), ' ') + "\r" + line;
    shown_ = line.size();
    drawn_ = true;
    std::fwrite(text.data(), 1, text.size(), c_.err);
    std::fflush(c_.err);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    wipe();
  }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  void wipe() {
    if (!drawn_) return;
    std::string text = "\r" + std::string(shown_, ' ') + "\r";
    std::fwrite(text.data(), 1, text.size(), c_.err);
    std::fflush(c_.err);
    drawn_ = false;
    shown_ = 0;
  }

  std::mutex mu_;
  const Console& c_;
  bool progress_;
  Clock::time_point start_, last_{};
  bool drawn_ = false;
  std::size_t shown_ = 0;
};

// Changed files whose formatted texts wait for one sync and their renames.
struct Group {
  std::vector<Pending> files;
  std::vector<std::string> paths;  // as the walk found them
};

class Run {
 public:
  Run(const TreeOptions& o, Disk& disk, const DiskMaker& more, Lister& lister,
      const Console& console, const Tamper& tamper)
      : o_(o),
        tamper_(tamper),
        disk_(disk),
        more_(more),
        lister_(lister),
        console_(console),
        screen_(console, !o.quiet) {
    settings_ = o.settings;
    settings_.crlf = disk.crlf();
    colour_ = o.mode == Mode::diff && console.out_terminal;
  }

  int go();

 private:
  Done process(const std::string& path, Kind kind, const std::string& walk_why, Disk& d);
  Done diff(const std::string& path, const std::string& source, Disk& d, Done& r);
  Status format_file(Source& in, Sink& out, std::string& report, bool* read_failed,
                     std::string& fault);
  bool first_of(const FileId& id);
  void save_temp(Disk& d, ChangeSink& sink, Disk::Handle source, Done& r);
  void handle(Done&& r);
  void end_group(Group group, int threads);
  void fail(const std::string& path, const std::string& why) {
    ++failed_;
    screen_.message(console_.err, path + ": " + why + "\n");
  }
  void list(const std::string& path) {
    if (!o_.quiet) screen_.message(console_.out, path + "\n");
  }

  const TreeOptions& o_;
  const Tamper& tamper_;
  Disk& disk_;
  const DiskMaker& more_;
  Lister& lister_;
  const Console& console_;
  Screen screen_;
  Settings settings_;
  bool colour_ = false;

  // The file systems' sync: once per group where the platform has it,
  // else each file's before it is closed. Found out on the first file.
  enum class Sync { unknown, whole, each };
  std::mutex sync_mu_;
  Sync sync_ = Sync::unknown;

  std::mutex seen_mu_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;  // files taken, by identity

  std::atomic<std::uint64_t> group_bytes_{0};
  Group group_;

  std::size_t total_ = 0, done_ = 0;
  // Counted on the main thread and, for a group's renames, on the thread
  // that ends the group.
  std::atomic<std::size_t> changed_{0}, unchanged_{0}, failed_{0};
  std::uint64_t bytes_ = 0;
};

bool Run::first_of(const FileId& id) {
  std::lock_guard<std::mutex> lock(seen_mu_);
  return seen_.insert({id.dev, id.ino}).second;
}

// The formatted text is made durable here (mode bits, then a sync of its
// own where the platform syncs no whole file system) and closed; the group
// renames it later.
void Run::save_temp(Disk& d, ChangeSink& sink, Disk::Handle source, Done& r) {
  Disk::Handle t = sink.temp_handle();
  bool ok = d.copy_mode(source, t);
  std::string why =
      ok ? "" : "could not give " + sink.temp() + " the permissions of the file: " + d.last_error();
  if (ok) {
    Sync mode;
    {
      std::lock_guard<std::mutex> lock(sync_mu_);
      if (sync_ == Sync::unknown) sync_ = d.sync_fs(t) ? Sync::whole : Sync::each;
      mode = sync_;
    }
    if (mode == Sync::each && !d.sync(t)) {
      ok = false;
      why = "could not save " + sink.temp() + ": " + d.last_error();
    }
  }
  // The run's files are named from the start (the layer is made so), since
  // a group holds too many of them to keep each open until its rename; this
  // only closes it.
  std::string fault;
  bool closed = ok ? close_own_temp(d, t, sink.temp(), fault) : d.close(t);
  sink.release_temp();
  if (ok && !closed) {
    ok = false;
    why = "could not save " + sink.temp() + ": " + fault;
  }
  if (!ok) {
    remove_own_temp(d, sink.temp());
    r.outcome = Outcome::failed;
    r.why = why;
    return;
  }
  r.outcome = Outcome::pending;
}

Done Run::process(const std::string& path, Kind kind, const std::string& walk_why, Disk& d) {
  Done r;
  r.path = path;
  if (kind == Kind::missing) {
    r.why = walk_why;
    return r;
  }
  if (kind != Kind::file) {
    r.why = "not a regular file";
    return r;
  }
  const char* seps = d.separators();
  if (names_backup(path, seps)) {
    r.why = "a backup file is never formatted";
    return r;
  }
  std::string source;
  if (!resolve_source(d, path, source)) {
    r.why = "a symbolic link that leads to no file";
    return r;
  }
  const bool in_place = o_.mode == Mode::in_place;
  // Where names differ only in case ("hello.Bak") or a symbolic link joins
  // them, the backup name may be the source's own entry: clearing it for the
  // backup would take the source away. A backup that is a second hard link
  // of the source (left by a run killed before its rename) is only a name
  // and is replaced at the rename.
  const std::string backup = backup_name(source, seps);
  if (in_place && o_.backup && d.same_file(source, backup) &&
      !backup_is_second_link(d, source, backup)) {
    r.why = "its backup name would be the file itself";
    return r;
  }
  Disk::Handle h = Disk::kBad;
  if (!d.open_read(source, h)) {
    r.why = "could not open: " + d.last_error();
    return r;
  }
  FileId id;
  if (!d.identify(h, id)) {
    r.why = "could not look at the file: " + d.last_error();
    d.close(h);
    return r;
  }
  r.bytes = id.size;
  if (!first_of(id)) {
    d.close(h);
    r.outcome = Outcome::duplicate;  // another name of a file taken already
    return r;
  }

  std::string report, fault;
  ChangeSink sink(d, source, dir_of(d, source), in_place);
  FileSource in(d, h);
  bool read_failed = false;
  Status status = format_file(in, sink, report, &read_failed, fault);
  in.stop();  // before the file is closed on any way out
  bool sink_ok = status == Status::ok && !read_failed && fault.empty() && sink.finish();
  if (status == Status::too_long) {
    r.why = "a string or character literal too long for the 256-character line buffer";
  } else if (read_failed) {
    r.why = "could not read: " + in.why;
  } else if (!fault.empty()) {
    r.why = fault;
  } else if (!sink_ok) {
    r.why = sink.why();
  }
  if (!sink_ok) {
    sink.discard();
    d.close(h);
    return r;
  }
  if (!sink.differs()) {
    d.close(h);
    r.outcome = Outcome::unchanged;
    return r;
  }
  if (!in_place) {
    d.close(h);
    if (o_.mode == Mode::diff) return diff(path, source, d, r);
    r.out = path + "\n";
    r.outcome = Outcome::changed;
    return r;
  }
  group_bytes_ += sink.written();
  r.pending = {source, id, sink.temp()};
  save_temp(d, sink, h, r);
  d.close(h);
  return r;
}

// A file that the streamed comparison found changed, read once more and
// held whole with its formatted text for the diff: only such a file is
// ever held whole.
Done Run::diff(const std::string& path, const std::string& source, Disk& d, Done& r) {
  Disk::Handle h = Disk::kBad;
  if (!d.open_read(source, h)) {
    r.why = "could not open: " + d.last_error();
    return r;
  }
  try {
    std::string text;
    bool ok = read_all(d, h, text, r.why);
    d.close(h);
    if (!ok) {
      r.why = "could not read: " + r.why;
      return r;
    }
    std::string formatted, report, fault;
    MemorySource from(text);
    StringSink to(formatted);
    if (format_file(from, to, report, nullptr, fault) == Status::too_long) {
      r.why = "a string or character literal too long for the 256-character line buffer";
      return r;
    }
    if (!fault.empty()) {
      r.why = fault;
      return r;
    }
    if (formatted == text) {
      r.outcome = Outcome::unchanged;  // it changed back on disk meanwhile
      return r;
    }
    unified_diff(text, formatted, diff_name(path), colour_, r.out);
  } catch (const std::bad_alloc&) {
    r.out.clear();
    r.out.shrink_to_fit();
    r.why = "too large for a diff in the memory there is";
    return r;
  }
  r.outcome = Outcome::changed;
  return r;
}

// Every formatted text of the run is made here. Unless told otherwise, it
// is compared token by token with its source as it is made; a difference is
// a fault of the formatter, and `fault` then tells where it is.
Status Run::format_file(Source& in, Sink& out, std::string& report, bool* read_failed,
                        std::string& fault) {
  verify::Comparison check;
  verify::Comparison* use = o_.verify ? &check : nullptr;
  verify::CheckedSource from(in, use);
  verify::CheckedSink to(out, use);
  std::unique_ptr<Sink> tampered = tamper_ ? tamper_(to) : nullptr;
  const Status status =
      format_stream(from, tampered ? *tampered : to, settings_, report, read_failed);
  if (status == Status::ok && !(read_failed && *read_failed) && use && !check.finish()) {
    fault = "left as it was: its formatted text would not hold the same program: " +
            verify::describe(check.difference()) +
            "\n  This is a fault of ondrel-tree; please report it, with this file.";
  }
  return status;
}

void Run::handle(Done&& r) {
  ++done_;
  bytes_ += r.bytes;
  switch (r.outcome) {
    case Outcome::unchanged:
      ++unchanged_;
      break;
    case Outcome::changed:
      ++changed_;
      if (o_.mode == Mode::diff) {
        screen_.message(console_.out, r.out);
      } else {
        list(r.path);
      }
      break;
    case Outcome::pending:
      group_.files.push_back(std::move(r.pending));
      group_.paths.push_back(r.path);
      break;
    case Outcome::failed:
      fail(r.path, r.why);
      break;
    case Outcome::duplicate:
      --done_;
      if (total_ > 0) --total_;
      break;
  }
  screen_.tick(done_, total_, bytes_, r.path);
}

// Runs task(d, k) for k below n on `threads` threads, each with a layer of
// its own; the calling thread takes part with `disk`.
void parallel(int threads, Disk& disk, const DiskMaker& more, std::size_t n,
              const std::function<void(Disk&, std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  auto loop = [&](Disk& d) {
    for (std::size_t k; (k = next++) < n;) task(d, k);
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads && static_cast<std::size_t>(t) < n; ++t) {
    helpers.emplace_back([&] {
      std::unique_ptr<Disk> own = more ? more() : nullptr;
      loop(own ? *own : disk);
    });
  }
  loop(disk);
  for (auto& h : helpers) h.join();
}

void Run::end_group(Group group, int threads) {
  const std::size_t n = group.files.size();
  if (n == 0) return;
  // This runs beside the main thread, which goes on with the walk and the
  // formatting on disk_: a layer of its own keeps their state apart.
  std::unique_ptr<Disk> mine = more_ ? more_() : nullptr;
  Disk& disk = mine ? *mine : disk_;
  std::vector<std::string> why(n);  // empty: formatted
  bool whole;
  {
    std::lock_guard<std::mutex> lock(sync_mu_);
    whole = sync_ == Sync::whole;
  }
  if (whole) {
    // One sync for each file system: a temporary file on each stands for
    // them all.
    std::vector<std::pair<std::uint64_t, std::string>> synced;  // device, failure
    for (std::size_t k = 0; k < n; ++k) {
      const Pending& p = group.files[k];
      std::string* fault = nullptr;
      for (auto& [dev, w] : synced) {
        if (dev == p.read.dev) fault = &w;
      }
      if (!fault) {
        std::string w;
        Disk::Handle h = Disk::kBad;
        if (!disk.open_read(p.temp, h)) {
          w = disk.last_error();
        } else {
          if (!disk.sync_fs(h)) w = disk.last_error();
          disk.close(h);
        }
        synced.emplace_back(p.read.dev,
                            w.empty() ? std::string() : "could not save " + p.temp + ": " + w);
        fault = &synced.back().second;
      }
      if (!fault->empty()) {
        why[k] = *fault;
        remove_own_temp(disk, p.temp);
      }
    }
  }

  // The renames, a run of files of one directory at a time under its lock.
  const char* seps = disk.separators();
  std::vector<std::size_t> runs;  // the first file of each run
  std::string last_dir;
  std::vector<std::string> dirs(n);
  for (std::size_t k = 0; k < n; ++k) {
    dirs[k] = dir_of(disk, group.files[k].source);
    if (k == 0 || dirs[k] != dirs[k - 1]) runs.push_back(k);
  }
  runs.push_back(n);
  parallel(threads, disk, more_, runs.size() - 1, [&](Disk& d, std::size_t r) {
    const std::size_t from = runs[r], to = runs[r + 1];
    Disk::Handle lock = Disk::kBad;
    if (!lock_source(d, dirs[from], lock)) {
      std::string fault = "could not lock its directory: " + d.last_error() + "; left as it was";
      for (std::size_t k = from; k < to; ++k) {
        if (!why[k].empty()) continue;
        why[k] = fault;
        remove_own_temp(d, group.files[k].temp);
      }
      return;
    }
    for (std::size_t k = from; k < to; ++k) {
      if (!why[k].empty()) continue;
      const Pending& p = group.files[k];
      const std::string backup = o_.backup ? backup_name(p.source, seps) : std::string();
      std::string w;
      switch (commit_formatted(d, p.source, p.read, p.temp, backup, w)) {
        case Commit::ok:
          continue;
        case Commit::changed:
          why[k] = "changed on disk while it was formatted; left as it was";
          break;
        case Commit::backup_failed:
          why[k] = "could not make the backup " + backup + ": " + w + "; left as it was";
          break;
        case Commit::replace_failed:
          why[k] = "could not take the formatted text: " + w + "; left as it was";
          break;
      }
      remove_own_temp(d, p.temp);
    }
    unlock_source(d, lock);
  });
  for (std::size_t k = 0; k < n; ++k) {
    if (why[k].empty()) {
      ++changed_;
      list(group.paths[k]);
    } else {
      fail(group.paths[k], why[k]);
    }
  }
}

// The workers take files from a queue and put their results in a map by
// sequence number, which the main thread empties in order.
class Pool {
 public:
  using Work = std::function<Done(const Item&, Disk&)>;
  Pool(int threads, Disk& shared, const DiskMaker& more, Work work) : work_(std::move(work)) {
    for (int k = 0; k < threads; ++k) {
      threads_.emplace_back([this, &shared, &more] {
        std::unique_ptr<Disk> own = more ? more() : nullptr;
        Disk& d = own ? *own : shared;
        for (;;) {
          std::pair<std::size_t, Item> job;
          {
            std::unique_lock<std::mutex> lock(mu_);
            work_cv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
            if (todo_.empty()) return;
            job = std::move(todo_.front());
            todo_.pop_front();
          }
          Done r = work_(job.second, d);
          bool wanted;
          {
            std::lock_guard<std::mutex> lock(mu_);
            ready_.emplace(job.first, std::move(r));
            wanted = job.first == wanted_;
          }
          // Only the result the main thread waits for wakes it: the
          // others are taken with it.
          if (wanted) done_cv_.notify_one();
        }
      });
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::size_t seq, Item item) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      todo_.emplace_back(seq, std::move(item));
    }
    work_cv_.notify_one();
  }
  // Waits for result `seq` and hands it out, with any that follow it.
  void take_from(std::size_t& seq, const std::function<void(Done&&)>& use) {
    std::unique_lock<std::mutex> lock(mu_);
    wanted_ = seq;
    done_cv_.wait(lock, [&] { return ready_.count(seq) > 0; });
    wanted_ = kNone;
    for (auto it = ready_.find(seq); it != ready_.end() && it->first == seq;
         it = ready_.find(seq)) {
      Done r = std::move(it->second);
      ready_.erase(it);
      lock.unlock();
      use(std::move(r));
      ++seq;
      lock.lock();
    }
  }

 private:
  Work work_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<std::pair<std::size_t, Item>> todo_;
  std::map<std::size_t, Done> ready_;
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t wanted_ = kNone;  // the result the main thread waits for
  bool stop_ = false;
};

int Run::go() {
  Walker walker(lister_, o_.exts, disk_.separators());
  if (console_.err_terminal && !o_.quiet) {
    walker.walk(
        o_.paths, [&](const Item&) { ++total_; }, [](const std::string&) {});
  }
  const bool in_place = o_.mode == Mode::in_place;
  const int jobs = o_.jobs > 0 ? o_.jobs : processors();
  const std::size_t window = static_cast<std::size_t>(jobs) * 4;
  auto use = [this](Done&& r) { handle(std::move(r)); };
  std::unique_ptr<Pool> pool;
  if (jobs > 1) {
    pool = std::make_unique<Pool>(jobs, disk_, more_, [this](const Item& it, Disk& d) {
      return process(it.path, it.kind, it.why, d);
    });
  }
  std::size_t submitted = 0, emitted = 0, in_group = 0;
  std::thread ending;
  std::set<std::string> cleaned;  // the directories of files named on the command line
  auto wait_below = [&](std::size_t limit) {
    while (pool && submitted - emitted > limit) pool->take_from(emitted, use);
  };
  walker.walk(
      o_.paths,
      [&](Item item) {
        if (in_place && item.named && item.kind == Kind::file) {
          std::string dir = dir_of(disk_, item.path);
          if (cleaned.insert(dir).second) remove_dead_temps(disk_, dir);
        }
        if (pool) {
          pool->submit(submitted++, std::move(item));
          wait_below(window);
        } else {
          ++submitted;
          handle(process(item.path, item.kind, item.why, disk_));
          ++emitted;
        }
        if (in_place && (++in_group >= kGroupFiles || group_bytes_ >= kGroupBytes)) {
          wait_below(0);
          // The group's sync and renames go on while the next group is
          // formatted; one group ends at a time.
          if (ending.joinable()) ending.join();
          ending = std::thread(&Run::end_group, this, std::move(group_), jobs);
          group_ = {};
          group_bytes_ = 0;
          in_group = 0;
        }
      },
      [&](const std::string& dir) {
        if (in_place) remove_dead_temps(disk_, dir);  // each is entered once
      });
  wait_below(0);
  pool.reset();
  if (ending.joinable()) ending.join();
  end_group(std::move(group_), jobs);
  screen_.clear();

  char summary[160];
  std::snprintf(summary, sizeof summary,
                "%zu files: %zu changed, %zu unchanged, %zu failed (%.2f s)\n",
                changed_ + unchanged_ + failed_, changed_.load(), unchanged_.load(), failed_.load(),
                screen_.seconds());
  screen_.message(console_.err, summary);
  if (failed_ > 0) return some_failed;
  if (!in_place && changed_ > 0) return changes_found;
  return all_well;
}

}  // namespace

int run_tree(int argc, const char* const* argv, Disk& disk, const DiskMaker& more, Lister& lister,
             const Console& console, const Tamper& tamper) {
  TreeOptions options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    std::fprintf(console.err, "%s\n", error.c_str());
    return usage_error;
  }
  if (options.help) {
    std::fputs(tree_usage().c_str(), console.out);
    return all_well;
  }
  if (options.version) {
    std::fputs(tree_version().c_str(), console.out);
    return all_well;
  }
  Run run(options, disk, more, lister, console, tamper);
  return run.go();
}

}  // namespace ondrel::tree
