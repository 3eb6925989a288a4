// The run over a tree. The main thread walks and hands the files to the
// workers; their results come back in walk order, so that lists, diffs
// and messages read the same whatever the number of threads. In place, the
// changed files wait in a group until the group is full: then each file
// system is synced once, and only then are the group's backups made and
// its renames done.
#include "tree/tree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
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
#include "io/line_marks.h"
#include "platform/program.h"
#include "tree/change_sink.h"
#include "tree/diff_input.h"
#include "tree/line_map.h"
#include "tree/map_diff.h"
#include "tree/ranges.h"
#include "tree/tree_options.h"
#include "tree/walk.h"
#include "verify/checked.h"
#include "verify/comparison.h"
#include "verify/pipelined.h"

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

// A name as a list shows it: as it is, or, when it holds a control
// character, in C quoting as git quotes such names, so that every line of
// the list is one name.
std::string listed_name(const std::string& name) {
  bool plain = true;
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7f) plain = false;
  }
  if (plain) return name;
  std::string q = "\"";
  for (unsigned char ch : name) {
    static constexpr char kEscapes[] = "abtnvfr";
    if (ch >= 7 && ch <= 13) {
      q += '\\';
      q += kEscapes[ch - 7];
    } else if (ch == '"' || ch == '\\') {
      q += '\\';
      q += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7f) {
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", ch);
      q += oct;
    } else {
      q += static_cast<char>(ch);
    }
  }
  return q + "\"";
}

// The line, counted from 1, of a byte of a file: read again, only for the
// message of a file that failed.
std::uint64_t line_in_file(Disk& disk, const std::string& name, std::uint64_t offset) {
  Disk::Handle h = Disk::kBad;
  if (!disk.open_read(name, h)) return 0;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  std::uint64_t line = 1, seen = 0;
  while (seen < offset) {
    long n = disk.read(h, buf.get(), kBlock);
    if (n <= 0) break;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, offset - seen));
    for (std::size_t k = 0; k < take; ++k) line += buf[k] == '\n';
    seen += take;
  }
  disk.close(h);
  return line;
}

std::string open_literal_why(std::uint64_t line) {
  return "the string or character literal opened on line " + std::to_string(line) +
         " is not closed on its line (a stray quote?)";
}

constexpr const char* kTooLong =
    "a string or character literal too long for the 256-character line buffer";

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

// The comparison of one file's texts, or none with --no-verify. A large
// file is compared on a thread of its own where there are processors to
// spare, so that the comparison takes little more time than formatting;
// a small one is not worth a thread's start.
constexpr std::uint64_t kThreadBytes = 4u << 20;

class Verifier {
 public:
  // `split`: the file is formatted on several threads, which tell where
  // the two texts meet, so that parts of it can be compared at once.
  Verifier(bool on, std::uint64_t size, bool split) {
    if (!on) return;
    use_ = &check_;
    if (size >= kThreadBytes && processors() >= 4) {
      // Without the memory or the thread, it is compared here.
      try {
        // Three keep up with the four that format. Six that format and
        // four that compare took a fifth less time, but some 4 MB more.
        pipelined_ =
            std::make_unique<verify::Pipelined>(split ? std::clamp(processors() - 4, 1, 3) : 1);
        use_ = pipelined_.get();
      } catch (const std::exception&) {
        pipelined_.reset();
      }
    }
  }
  verify::Feed* use() { return use_; }
  // After the last bytes of both texts: false, with `fault` telling where
  // they differ, when the formatted text does not hold the source's
  // program. Such a difference is a fault of the formatter.
  bool passed(std::string& fault, const char* done = "left as it was") {
    if (!use_) return true;
    const bool same = pipelined_ ? pipelined_->finish() : check_.finish();
    if (same) return true;
    fault = std::string(done) + ": its formatted text would not hold the same program: " +
            verify::describe(pipelined_ ? pipelined_->difference() : check_.difference()) +
            "\n  This is a fault of ondrel-tree; please report it, with this file.";
    return false;
  }

 private:
  verify::Comparison check_;
  std::unique_ptr<verify::Pipelined> pipelined_;
  verify::Feed* use_ = nullptr;
};

// The formatter's sink: `next`, or the tests' tampering stage before it.
class Tampered {
 public:
  Tampered(const Tamper& tamper, Sink& next)
      : next_(next), stage_(tamper ? tamper(next) : nullptr) {}
  Sink& sink() { return stage_ ? *stage_ : next_; }

 private:
  Sink& next_;
  std::unique_ptr<Sink> stage_;
};

// The new side of a diff, as the groups come: the formatted text of a
// group the ranges take (all, with no ranges), the input of any other. It
// goes to the comparison before the diff is made of it.
class NewSide final : public GroupUser {
 public:
  NewSide(GroupUser& next, Ranges* ranges, verify::Feed* check)
      : next_(next), ranges_(ranges), check_(check) {}
  bool group(const tree::Group& g) override {
    if (check_) {
      // As the diff takes them.
      const bool formatted =
          g.lines > 0 && (!ranges_ || ranges_->touches(g.first, g.first + g.lines - 1));
      const std::string_view text = formatted ? g.output : g.input;
      check_->feed_output(text.data(), text.size());
    }
    return next_.group(g);
  }

 private:
  GroupUser& next_;
  Ranges* ranges_;
  verify::Feed* check_;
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
  // The files of --lines, --changed or --diff-input, with their lines.
  void set_targets(std::vector<FileRanges> targets) {
    targets_ = std::move(targets);
    targeted_ = true;
  }

 private:
  bool targeted() const { return targeted_; }
  const Ranges* ranges_of(const Item& it) const {
    if (it.target < 0) return nullptr;
    const FileRanges& f = targets_[static_cast<std::size_t>(it.target)];
    return f.whole ? nullptr : &f.ranges;
  }
  Done process(const std::string& path, Kind kind, const std::string& walk_why, Disk& d,
               const Ranges* ranges);
  bool first_of(const FileId& id);
  void save_temp(Disk& d, ChangeSink& sink, Disk::Handle source, Done& r);
  void handle(Done&& r);
  void end_group(Group group, int threads);
  void fail(const std::string& path, const std::string& why) {
    ++failed_;
    screen_.message(console_.err, path + ": " + why + "\n");
  }
  void list(const std::string& path) {
    if (o_.quiet) return;
    if (o_.null) {
      screen_.message(console_.out, path + '\0');
    } else {
      screen_.message(console_.out, listed_name(path) + "\n");
    }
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

  std::vector<FileRanges> targets_;
  bool targeted_ = false;

  // A file larger than this is formatted on the workers that are idle, on
  // up to four threads in all, as ondrel formats one: more gained nothing.
  // Set while the pool runs.
  static constexpr std::uint64_t kSplitFrom = 8 << 20;
  static constexpr int kSplitThreads = 4;
  Helpers* helpers_ = nullptr;
  int jobs_ = 1;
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

Done Run::process(const std::string& path, Kind kind, const std::string& walk_why, Disk& d,
                  const Ranges* ranges) {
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
  const bool diffing = o_.mode == Mode::diff;
  ChangeSink sink(d, source, dir_of(d, source), in_place);
  FileSource in(d, h);
  // The comparison reads the source as the formatter does, and the text
  // exactly as it goes out: to the file, or as the diff's new side.
  const bool plain = !ranges && !diffing;
  Parallel split;
  if (plain && helpers_ && id.size > kSplitFrom) {
    split.threads = std::min(jobs_, kSplitThreads);
    split.helpers = helpers_;
  }
  Verifier verifier(o_.verify, id.size, split.threads > 1);
  verify::CheckedSource from(in, verifier.use());
  verify::CheckedSink to(sink, verifier.use());
  bool read_failed = false;
  std::uint64_t literal_at = 0;
  Status status;
  bool sink_ok;
  // A file too large for the memory there is fails alone; the run goes on.
  try {
    if (plain) {
      // The line map of the modes below takes one pass; so does a file
      // formatted with no pool.
      Tampered out(tamper_, to);
      status = format_stream(from, out.sink(), settings_, report, &read_failed, split, nullptr,
                             &literal_at);
      in.stop();  // before the file is closed on any way out
      sink_ok = status == Status::ok && !read_failed && verifier.passed(fault) && sink.finish();
    } else {
      // Through the line map: the formatted text of the groups the ranges
      // touch, or the diff, made as the file is formatted. A diff is held
      // whole until its file is done.
      Ranges own = ranges ? *ranges : Ranges();
      Ranges shown_ranges = own;
      LineMarks marks;
      RangeWriter writer(own, to);
      DiffWriter differ(diff_name(path), colour_, o_.context, ranges ? &own : nullptr, r.out);
      NewSide shown(differ, ranges ? &shown_ranges : nullptr, verifier.use());
      GroupSink groups(marks, diffing ? static_cast<GroupUser&>(shown) : writer);
      MarkedSource marked(from, marks, groups);
      Tampered out(tamper_, groups);
      status =
          format_marked(marked, out.sink(), settings_, marks, report, &read_failed, &literal_at);
      in.stop();
      sink_ok = status == Status::ok && !read_failed && groups.finish() && verifier.passed(fault);
      if (diffing) {
        differ.finish();
        if (sink_ok) {
          d.close(h);
          r.outcome = r.out.empty() ? Outcome::unchanged : Outcome::changed;
          return r;
        }
        r.out.clear();
      } else {
        sink_ok = sink_ok && sink.finish();
      }
    }
  } catch (const std::bad_alloc&) {
    in.stop();
    r.out.clear();
    r.out.shrink_to_fit();
    sink.discard();
    d.close(h);
    r.why = diffing ? "too large for a diff in the memory there is"
                    : "too large for the memory there is";
    return r;
  }
  if (status == Status::too_long) {
    r.why = kTooLong;
  } else if (status == Status::open_literal && !read_failed) {
    r.why = open_literal_why(line_in_file(d, source, literal_at)) + "; left as it was";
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
    r.outcome = Outcome::changed;
    return r;
  }
  group_bytes_ += sink.written();
  r.pending = {source, id, sink.temp()};
  save_temp(d, sink, h, r);
  d.close(h);
  return r;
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
// sequence number, which the main thread empties in order. A worker with no
// file to take is lent to a large file's chunks (lend()): the tree's -j
// threads are shared between files and chunks, and no more are started.
class Pool final : public Helpers {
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
            ++idle_;
            work_cv_.wait(lock, [this] { return stop_ || !todo_.empty() || !lent_.empty(); });
            --idle_;
            // A lent task comes first: lend() counted on an idle worker for it.
            if (!lent_.empty()) {
              std::function<void()> task = std::move(lent_.front());
              lent_.pop_front();
              lock.unlock();
              work_cv_.notify_one();  // a file's wake-up may have been this one
              task();
              continue;
            }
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
  bool lend(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_ || idle_ <= lent_.size()) return false;
      lent_.push_back(std::move(task));
    }
    work_cv_.notify_all();
    return true;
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
  std::deque<std::function<void()>> lent_;
  std::size_t idle_ = 0;  // workers waiting for something to do
  std::map<std::size_t, Done> ready_;
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t wanted_ = kNone;  // the result the main thread waits for
  bool stop_ = false;
};

int Run::go() {
  Walker walker(lister_, o_.exts, disk_.separators());
  if (targeted()) {
    total_ = targets_.size();
  } else if (console_.err_terminal && !o_.quiet) {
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
      return process(it.path, it.kind, it.why, d, ranges_of(it));
    });
    helpers_ = pool.get();
    jobs_ = jobs;
  }
  std::size_t submitted = 0, emitted = 0, in_group = 0;
  std::thread ending;
  std::set<std::string> cleaned;  // the directories of files named on the command line
  auto wait_below = [&](std::size_t limit) {
    while (pool && submitted - emitted > limit) pool->take_from(emitted, use);
  };
  auto take = [&](Item item) {
    if (in_place && item.named && item.kind == Kind::file) {
      std::string dir = dir_of(disk_, item.path);
      if (cleaned.insert(dir).second) remove_dead_temps(disk_, dir);
    }
    if (pool) {
      pool->submit(submitted++, std::move(item));
      wait_below(window);
    } else {
      ++submitted;
      handle(process(item.path, item.kind, item.why, disk_, ranges_of(item)));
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
  };
  if (targeted()) {
    // Only the files that have lines to format are opened at all.
    for (std::size_t k = 0; k < targets_.size(); ++k) {
      Item item;
      item.path = targets_[k].path;
      item.kind = lister_.kind(item.path, item.why);
      item.named = true;
      item.target = static_cast<long>(k);
      take(std::move(item));
    }
  } else {
    walker.walk(o_.paths, take, [&](const std::string& dir) {
      if (in_place) remove_dead_temps(disk_, dir);  // each is entered once
    });
  }
  wait_below(0);
  helpers_ = nullptr;
  pool.reset();
  if (ending.joinable()) ending.join();
  end_group(std::move(group_), jobs);
  screen_.clear();

  char summary[160];
  std::snprintf(summary, sizeof summary, "%zu files: %zu %s, %zu unchanged, %zu failed (%.2f s)\n",
                changed_ + unchanged_ + failed_, changed_.load(),
                in_place ? "changed" : "would change", unchanged_.load(), failed_.load(),
                screen_.seconds());
  screen_.message(console_.err, summary);
  if (failed_ > 0) return some_failed;
  if (!in_place && changed_ > 0) return changes_found;
  return all_well;
}

// A lone "-": the text from standard input, formatted to standard output,
// held in memory. Nothing goes to standard error unless it fails, since an
// editor may take all the filter prints as the new text.
int from_stdin(const TreeOptions& o, const Console& c, bool crlf, const Tamper& tamper) {
  const std::string name = o.stdin_name.empty() ? "-" : o.stdin_name;
  binary_mode(c.in);
  binary_mode(c.out);
  auto fail = [&](const std::string& why) {
    std::fprintf(c.err, "%s: %s\n", name.c_str(), why.c_str());
    return some_failed;
  };
  std::string text, out, diff, fault;
  try {
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::size_t n;
    while ((n = std::fread(buf.get(), 1, kBlock, c.in)) > 0) text.append(buf.get(), n);
    if (std::ferror(c.in)) return fail("could not read standard input");
    Settings settings = o.settings;
    settings.crlf = crlf;
    const bool diffing = o.mode == Mode::diff;
    std::string report;
    Status status;
    MemorySource src(text);
    StringSink sink(out);
    std::uint64_t literal_at = 0;
    Verifier verifier(o.verify, text.size(), false);
    verify::CheckedSource from(src, verifier.use());
    verify::CheckedSink to(sink, verifier.use());
    if (o.lines.empty() && !diffing) {
      Tampered formatted(tamper, to);
      status = format_stream(from, formatted.sink(), settings, report, nullptr, &literal_at);
    } else {
      Ranges own = o.lines, shown_ranges = o.lines;
      LineMarks marks;
      RangeWriter writer(own, to);
      DiffWriter differ(diff_name(name), diffing && c.out_terminal, o.context,
                        o.lines.empty() ? nullptr : &own, diff);
      NewSide shown(differ, o.lines.empty() ? nullptr : &shown_ranges, verifier.use());
      GroupSink groups(marks, diffing ? static_cast<GroupUser&>(shown) : writer);
      MarkedSource marked(from, marks, groups);
      Tampered formatted(tamper, groups);
      status =
          format_marked(marked, formatted.sink(), settings, marks, report, nullptr, &literal_at);
      if (status == Status::ok && !groups.finish()) status = Status::write_failed;
      differ.finish();
    }
    if (status == Status::too_long) return fail(kTooLong);
    if (status == Status::open_literal) return fail(open_literal_why(line_of(text, literal_at)));
    if (status != Status::ok) return fail("could not be formatted");
    if (!verifier.passed(fault, "nothing written")) return fail(fault);
  } catch (const std::bad_alloc&) {
    return fail("too large for the memory there is");
  }
  const std::string* shown = &out;
  int result = all_well;
  if (o.mode == Mode::check) {
    if (out == text) return all_well;
    out = name + "\n";
    result = changes_found;
  } else if (o.mode == Mode::diff) {
    shown = &diff;
    if (!diff.empty()) result = changes_found;
  }
  if (std::fwrite(shown->data(), 1, shown->size(), c.out) != shown->size() ||
      std::fflush(c.out) != 0)
    return fail("could not write standard output");
  return result;
}

// Whether a path lies under a PATH of the command line.
bool under(std::string path, std::string dir) {
  auto plain = [](std::string& p) {
    while (p.size() >= 2 && p[0] == '.' && p[1] == '/') p.erase(0, 2);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  };
  plain(path);
  plain(dir);
  if (dir.empty() || dir == ".") return path.compare(0, 3, "../") != 0;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

// Whether a directory on the way to a path is hidden, as the walk skips.
bool in_hidden(const std::string& path) {
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
    if (path[from] == '.' && slash - from > 2) return true;
    if (path[from] == '.' && slash - from == 2 && path[from + 1] != '.') return true;
  }
  return false;
}

// The files with lines to format, or false with the message written.
bool find_targets(const TreeOptions& o, Lister& lister, const char* seps, const Console& c,
                  std::vector<FileRanges>& files) {
  std::string why;
  if (!o.lines.empty()) {
    files.push_back({o.paths[0], o.lines, false});
    return true;
  }
  if (o.changed) {
    if (!git_changes(o.rev, o.paths, files, why)) {
      std::fprintf(c.err, "ondrel-tree: --changed: %s\n", why.c_str());
      return false;
    }
  } else {
    std::string diff;
    std::FILE* f = o.diff_file == "-" ? c.in : std::fopen(o.diff_file.c_str(), "rb");
    if (!f) {
      std::fprintf(c.err, "ondrel-tree: --diff-input: could not open %s\n", o.diff_file.c_str());
      return false;
    }
    if (f == c.in) binary_mode(f);
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) diff.append(buf, n);
    bool bad = std::ferror(f) != 0;
    if (f != c.in) std::fclose(f);
    if (bad) {
      std::fprintf(c.err, "ondrel-tree: --diff-input: could not read %s\n", o.diff_file.c_str());
      return false;
    }
    if (!parse_unified(diff, o.strip, files, why)) {
      std::fprintf(c.err, "ondrel-tree: --diff-input: %s\n", why.c_str());
      return false;
    }
  }
  // As the walk would take them: by the ending of the name, outside hidden
  // directories, under the PATHs.
  Walker walker(lister, o.exts, seps);
  std::vector<FileRanges> kept;
  for (FileRanges& f : files) {
    std::size_t slash = f.path.find_last_of('/');
    std::string name = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
    if (!walker.taken(name) || in_hidden(f.path)) continue;
    // git has kept to the PATHs already, as it reads them.
    bool inside = o.paths.empty() || o.changed;
    for (const std::string& p : o.paths) inside = inside || under(f.path, p);
    if (inside) kept.push_back(std::move(f));
  }
  files = std::move(kept);
  return true;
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
  if (options.from_stdin()) return from_stdin(options, console, disk.crlf(), tamper);
  Run run(options, disk, more, lister, console, tamper);
  if (!options.lines.empty() || options.changed || options.diff_input) {
    std::vector<FileRanges> files;
    if (!find_targets(options, lister, disk.separators(), console, files)) return some_failed;
    run.set_targets(std::move(files));
  }
  return run.go();
}

}  // namespace ondrel::tree
