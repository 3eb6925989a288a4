// ondrel-tree through the real program on real trees in temporary
// directories: the walk, the options and exit statuses, files left alone,
// --check and --diff, failures among good files and the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <regex>

#include "engine/format.h"
#include "tree/tree_options.h"
#include "tree_support.h"

namespace ondrel {
namespace {

using test::make_tree;
using test::nl;
using test::read_file;
using test::read_tree;
using test::run_tree_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// One small program in four layouts: kRaw is the input, and kFour, kTwo and kTabs are what the
// default, `-i 2` and `-ti8` must make of it. They differ in blanks at line starts alone.
const std::string kRaw = "f()\n{\nif (x)\ny = 1;\n}\n";
const std::string kFour = "f()\n{\n    if (x)\n        y = 1;\n}\n";
const std::string kTwo = "f()\n{\n  if (x)\n    y = 1;\n}\n";
const std::string kTabs = "f()\n{\n\tif (x)\n\t\ty = 1;\n}\n";

// The summary line with its time left out.
std::string summary(const std::string& err) {
  // For "2 files: 1 changed, 1 unchanged, 0 failed (0.01 s)" the second group, m[2], is the text
  // up to "failed"; the first is the line's start and the third the verb. Without a match the
  // whole error text is returned, so a failed comparison shows what was printed.
  std::smatch m;
  static const std::regex line(
      "(^|\n)([0-9]+ files: [0-9]+ (changed|would change), [0-9]+ unchanged, "
      "[0-9]+ failed) \\([0-9]+\\.[0-9][0-9] s\\)\r?\n$");
  return std::regex_search(err, m, line) ? m[2].str() : "no summary in: " + err;
}

TEST(TreeWalk, TakesFilesByTheRules) {
  TempDir dir;
  // Names that pull the rules apart: a hidden file beside a hidden directory, .txt files that need
  // `--ext` or naming, and a .git inside a directory that is walked.
  make_tree(dir.path(), {{".dot.c", kRaw},
                         {"a.c", kRaw},
                         {"b.txt", kRaw},
                         {"notes.txt", kRaw},
                         {".hidden/x.c", kRaw},
                         {"sub/y.java", kRaw},
                         {"sub/z.h", kRaw},
                         {"sub/deeper/w.pc", kRaw},
                         {"sub/a.cpp", kRaw},
                         {"sub/.git/q.c", kRaw}});
  const bool links = !test::on_windows();
  // The target is relative to the directory of the link itself, so "sub" means the one beside it.
  if (links) fs::create_directory_symlink("sub", dir / "link");
  struct Case {
    const char* args;
    const char* listed;
    bool needs_links;
  };
  // A walk takes .dot.c but enters neither .hidden nor sub/.git, while a path given by name is
  // taken as it is: .hidden, a .txt file, even the link. `--ext` replaces the usual extensions, as
  // a.c drops out. Names come sorted within one argument, and the arguments keep their order:
  // notes.txt after sub.
  const Case cases[] = {
      {"-n .", "./.dot.c\n./a.c\n./sub/a.cpp\n./sub/deeper/w.pc\n./sub/y.java\n./sub/z.h\n", false},
      {"-n --ext txt,.pc .", "./b.txt\n./notes.txt\n./sub/deeper/w.pc\n", false},
      {"-n --ext=java sub", "sub/y.java\n", false},
      {"-n sub notes.txt", "sub/a.cpp\nsub/deeper/w.pc\nsub/y.java\nsub/z.h\nnotes.txt\n", false},
      {"-n .hidden", ".hidden/x.c\n", false},
      {"-n link", "link/a.cpp\nlink/deeper/w.pc\nlink/y.java\nlink/z.h\n", true},
  };
  for (const Case& c : cases) {
    if (c.needs_links && !links) continue;
    SCOPED_TRACE(c.args);
    auto r = run_tree_in(dir.path(), c.args);
    // Every listed file is raw, so each run ends with 1, "would change". Because `-n` writes
    // nothing, the cases can share one tree.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, nl(c.listed));
  }
  // The link to a directory is not followed: each file is formatted once.
  auto r = run_tree_in(dir.path(), "-q .");
  EXPECT_EQ(r.status, 0) << r.err;
  // The six files of the first case above. Had the link been followed, its a.cpp, w.pc, y.java and
  // z.h would make it ten.
  EXPECT_EQ(summary(r.err), "6 files: 6 changed, 0 unchanged, 0 failed");
  EXPECT_EQ(read_file(dir / "sub/z.h"), kFour);
  EXPECT_EQ(read_file(dir / ".hidden/x.c"), kRaw);
  EXPECT_EQ(read_file(dir / "b.txt"), kRaw);
}

TEST(TreeOptions, UsageErrorsGiveStatus64AndOneLine) {
  // No path at all, indents out of range or not a number, options without their value, `--check`
  // with one it does not take, two modes together, and an extension list that holds no extension.
  const char* cases[] = {"",        "-i 9 .",  "-i 0 .",    "--indent=x .",
                         "-i",      "-j 0 .",  "--jobs .",  "--frobnicate .",
                         "-z -d .", "-n -d .", "--ext , .", "--check=1 .",
                         "-q"};
  TempDir dir;
  write_file(dir / "a.c", kRaw);
  for (const char* args : cases) {
    SCOPED_TRACE(std::string("arguments: ") + args);
    auto r = run_tree_in(dir.path(), args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    // With position 0, rfind only tests for a prefix. This line also demands that there is a
    // message: for an empty text both sides of the next comparison would be npos.
    EXPECT_EQ(r.err.rfind("ondrel-tree: ", 0), 0u) << r.err;
    // The first line end is also the last character, which makes the message exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(read_file(dir / "a.c"), kRaw);
  }
}

TEST(TreeOptions, SettingsModesAndStatuses) {
  struct Case {
    const char* args;
    int status;
    std::string after;  // a.c afterwards
    const char* out;    // standard output, or its opening words
    bool backup;
  };
  // Status 0 means done or nothing to do, 1 that a check or diff found changes, 2 that a file
  // failed. The missing.c case puts the bad path first to show that a.c after it is still
  // formatted and backed up.
  const Case cases[] = {
      {"a.c", 0, kFour, "a.c\n", true},
      {"-q a.c", 0, kFour, "", true},
      {"-i 2 a.c", 0, kTwo, "a.c\n", true},
      {"--indent=2 -j3 a.c", 0, kTwo, "a.c\n", true},
      {"-ti8 a.c", 0, kTabs, "a.c\n", true},
      {"--no-backup a.c", 0, kFour, "a.c\n", false},
      {"-n a.c", 1, kRaw, "a.c\n", false},
      {"--check -q a.c", 1, kRaw, "", false},
      {"-d a.c", 1, kRaw, "--- a/a.c\n", false},
      {"-n done.c", 0, kRaw, "", false},
      {"-d done.c", 0, kRaw, "", false},
      {"missing.c a.c", 2, kFour, "a.c\n", true},
      {"--help", 0, kRaw, "Usage: ondrel-tree [options] PATH...\n", false},
      {"--version", 0, kRaw, "ondrel-tree ", false},
      {"-- a.c", 0, kFour, "a.c\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A new directory for each case, since a run in place rewrites a.c and may leave a backup that
    // the next case would find.
    TempDir dir;
    write_file(dir / "a.c", kRaw);
    write_file(dir / "done.c", nl(kFour));
    auto r = run_tree_in(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Output is compared over the length of the expected text, so a diff or the version line needs
    // only to begin as given.
    EXPECT_EQ(r.out.substr(0, nl(c.out).size()), nl(c.out));
    EXPECT_EQ(read_file(dir / "a.c"), c.after);
    // The backup's name replaces the extension: a.c gives a.bak, not a.c.bak.
    EXPECT_EQ(fs::exists(dir / "a.bak"), c.backup);
    if (c.backup) EXPECT_EQ(read_file(dir / "a.bak"), kRaw);
    EXPECT_EQ(read_file(dir / "done.c"), nl(kFour));
  }
}

TEST(TreeRun, UnchangedFilesAreLeftAlone) {
  TempDir dir;
  make_tree(dir.path(), {{"done.c", nl(kFour)}, {"sub/raw.c", kRaw}});
  // An hour back, so that a rewrite would show in the time even where the file system keeps coarse
  // times.
  const auto old = fs::last_write_time(dir / "done.c") - std::chrono::hours(1);
  fs::last_write_time(dir / "done.c", old);
  // A mode unlike the usual 0644, to tell a mode carried over to the rewritten file from one that
  // a new file would get by default.
  if (!test::on_windows()) fs::permissions(dir / "sub/raw.c", fs::perms(0640));
  auto r = run_tree_in(dir.path(), ".");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, nl("./sub/raw.c\n"));
  EXPECT_EQ(summary(r.err), "2 files: 1 changed, 1 unchanged, 0 failed");
  EXPECT_EQ(fs::last_write_time(dir / "done.c"), old);
  EXPECT_FALSE(fs::exists(dir / "done.bak"));
  EXPECT_EQ(read_file(dir / "sub/raw.c"), kFour);
  EXPECT_EQ(read_file(dir / "sub/raw.bak"), kRaw);
  if (!test::on_windows()) {
    EXPECT_EQ(fs::status(dir / "sub/raw.c").permissions(), fs::perms(0640));
  }
  // Nothing else is left in the directories.
  EXPECT_EQ(read_tree(dir.path()).size(), 3u);
}

// The texts are never held whole, except a changed file's for --diff: on
// one thread, a file of 22 or 34 MB goes through each mode in 10 MB of
// address space; a diff that does not fit is a failure of its file.
TEST(TreeRun, MemoryStaysWithinTheBlocksWhateverTheFileSize) {
  if (test::on_windows()) GTEST_SKIP() << "a limit of the Unix system";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than the limit";
#endif
  // kFour has 34 bytes and kRaw 22, so a million copies give 34 and 22 MB, well above the limit
  // set below.
  std::string done, raw;
  for (int k = 0; k < 1000000; ++k) done += kFour;
  for (int k = 0; k < 1000000; ++k) raw += kRaw;
  struct Case {
    const char* args;
    // References spare copies of these large texts, and let the trace below tell raw from done by
    // address.
    const std::string& before;
    int status;
    const std::string& after;
  };
  // Formatted text needs no diff, so `-d` passes on it. On raw text nearly all of the file would
  // have to be held for the diff, which must end as a failure with the file unchanged.
  const Case cases[] = {{"-n -q", done, 0, done},
                        {"-d -q", done, 0, done},
                        {"-q --no-backup", raw, 0, done},
                        {"-d -q", raw, 2, raw}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + (&c.before == &raw ? " on raw text" : ""));
    TempDir dir, streams;
    write_file(dir / "big.c", c.before);
    // 12 MiB of address space: the stacks of the reading thread and of the
    // comparison's (1 MiB each: a stack's address space is taken whole at
    // its start), the blocks, the comparison's slots, and the tokens it
    // holds while one side runs ahead.
    std::string cmd = "cd '" + dir.path().string() + "' && ulimit -s 1024 && ulimit -v 12288 && " +
                      test::tree_program() + " -j 1 " + c.args + " big.c >/dev/null 2>'" +
                      (streams / "err").string() + "'";
    // The limits are set in the shell that system() starts, so they bind the program and not this
    // test process.
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << st << read_file(streams / "err");
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both texts, tens of megabytes,
    // on a failure.
    EXPECT_TRUE(read_file(dir / "big.c") == c.after);
    if (c.status == 2) {
      EXPECT_EQ(read_file(streams / "err").rfind("big.c: too large for a diff", 0), 0u);
    }
  }
}

// Sources that --diff and patch -p1 must carry between them: whole files
// of every kind, one without a line end at its end, one with carriage
// returns, one that is formatted already.
std::map<std::string, std::string> diff_sources() {
  std::map<std::string, std::string> files;
  const fs::path examples = fs::path(ONDREL_SOURCE_DIR) / "examples";
  for (const auto& e : fs::directory_iterator(examples)) {
    if (e.is_regular_file()) files["ex/" + e.path().filename().string()] = read_file(e.path());
  }
  files["no_end.c"] = "int g()\n{\nreturn 1;\n}";
  files["cr.c"] = "int g()\r\n{\r\nreturn 1;\r\n}\r\n";
  files["top/done.c"] = kFour;
  // One line that becomes many, so its hunk has to add lines and not just replace them.
  files["top/grow.c"] = "f(){if(x){y;}else{z;}}\n";
  return files;
}

TEST(TreeRun, DiffThatPatchAppliesGivesTheFormattedTree) {
  const auto sources = diff_sources();
  TempDir dir, copy;
  make_tree(dir / "proj", sources);
  make_tree(copy / "proj", sources);
  // Both spellings of the path must give the same headers, a/proj/..., or `patch -p1` would not
  // find the files; the second run also works on one thread.
  for (const char* args : {"-d proj", "-d -j 1 ./proj"}) {
    SCOPED_TRACE(args);
    auto r = run_tree_in(dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_tree(dir / "proj"), sources) << "--diff wrote to the tree";
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "colour outside a terminal";
    EXPECT_NE(r.out.find(nl("--- a/proj/ex/wordcount.c\n+++ b/proj/ex/wordcount.c\n@@ ")),
              std::string::npos);
    write_file(copy / "diff", r.out);
    // Unpatched sources for each turn, as a diff applies only to the text it was made from.
    TempDir patched;
    make_tree(patched / "proj", sources);
    std::string cmd = "cd '" + patched.path().string() + "' && patch -p1 -s <'" +
                      (copy / "diff").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << r.out;
    for (const auto& [name, text] : sources) {
      SCOPED_TRACE(name);
      // The library's own result is the measure here, so the diff is checked through patch as well
      // as against what in-place formatting should write.
      EXPECT_EQ(read_file(patched / "proj" / name), format(text, tree::tree_settings()).text);
    }
  }
}

TEST(TreeRun, CheckOnAFormattedTreeWritesNothing) {
  TempDir dir;
  // The layout of a few sources moves again when it is formatted once more
  // (a comment after a brace); those are not a formatted tree.
  std::map<std::string, std::string> files;
  for (const auto& [name, text] : diff_sources()) {
    std::string once = format(text, tree::tree_settings()).text;
    // Kept only if a second formatting changes nothing, with the text after the first as the
    // file's content.
    if (format(once, tree::tree_settings()).text == once) files[name] = once;
  }
  // Guards against the filter above leaving so few files that the test would prove little.
  ASSERT_GE(files.size(), 8u);
  const std::string n = std::to_string(files.size());
  make_tree(dir.path(), files);
  std::map<std::string, std::int64_t> times;
  // Times in nanoseconds show a file that was rewritten with the same bytes, which comparing the
  // texts cannot.
  for (const auto& [name, text] : files) times[name] = test::mtime_ns(dir / name);
  for (const char* args : {"-n .", "--diff ."}) {
    SCOPED_TRACE(args);
    auto r = run_tree_in(dir.path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(summary(r.err), n + " files: 0 would change, " + n + " unchanged, 0 failed");
    EXPECT_EQ(read_tree(dir.path()), files);
    for (const auto& [name, t] : times) EXPECT_EQ(test::mtime_ns(dir / name), t) << name;
  }
}

TEST(TreeRun, AFailingFileAmongGoodOnes) {
  TempDir dir;
  const std::string stray = "int f()\n{\nchar *s = \"abc;\nreturn 0;\n}\n";
  make_tree(dir.path(), {{"good.c", kRaw}, {"stray.c", stray}, {"sub/good.h", kRaw}});
  std::vector<std::string> expected = {
      "./stray.c: the string or character literal opened on line 3 is not closed on its line "
      "(a stray quote?); left as it was\n",
      "missing.c: "};
  if (!test::on_windows()) {
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a program
    // that tried it would hang instead of reporting the file.
    ASSERT_EQ(::mkfifo((dir / "fifo.c").c_str(), 0600), 0);
    fs::create_symlink("nowhere.c", dir / "dangling.h");
    expected.push_back("./fifo.c: not a regular file\n");
    expected.push_back("./dangling.h: not a regular file\n");
  }
  auto r = run_tree_in(dir.path(), ". missing.c");
  EXPECT_EQ(r.status, 2);
  for (const auto& e : expected) EXPECT_NE(r.err.find(nl(e)), std::string::npos) << e << r.err;
  // The two good files, stray.c and missing.c make four; the FIFO and the dangling link make six.
  // A path that does not exist counts as a failed file.
  EXPECT_EQ(summary(r.err), test::on_windows() ? "4 files: 2 changed, 0 unchanged, 2 failed"
                                               : "6 files: 2 changed, 0 unchanged, 4 failed");
  EXPECT_EQ(read_file(dir / "good.c"), kFour);
  EXPECT_EQ(read_file(dir / "sub/good.h"), kFour);
  EXPECT_EQ(read_file(dir / "stray.c"), stray);
  EXPECT_FALSE(fs::exists(dir / "stray.bak"));
}

// The program with its standard error (and with `out_too` its standard
// output) on a pseudo-terminal: what the terminal shows, with the
// terminal's own "\r\n" for each line end.
std::string on_terminal(const fs::path& dir, const std::string& args, int columns,
                        bool out_too = false) {
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  // ptsname returns a buffer that a later call may overwrite, so the name is copied at once,
  // before the fork.
  const std::string slave = ::ptsname(master);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int s = ::open(slave.c_str(), O_RDWR);
    // The size is set before the program starts, so it finds the wanted width from its first
    // status line on.
    struct winsize ws = {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = 24;
    ::ioctl(s, TIOCSWINSZ, &ws);
    ::dup2(s, 2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(out_too ? s : null, 1);
    // With exec the shell gives its process to the program, so the pid waited for below is the
    // program's own.
    std::string cmd = "cd '" + dir.string() + "' && exec " + test::tree_program() + " " + args;
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Read to the end first and wait afterwards: a child that fills the terminal's buffer blocks
  // until someone reads, and waiting first could then last forever. The parent holds no descriptor
  // of the slave side, so reading ends when the child's are closed.
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO once the program has ended
    }
  }
  ::close(master);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return seen;
}

TEST(TreeProgress, AStatusLineOnlyOnATerminal) {
  if (test::on_windows()) GTEST_SKIP() << "a pseudo-terminal is a Unix thing";
  TempDir dir;
  std::map<std::string, std::string> files;
  // Ten files in each of d0, d1 and d2.
  for (int k = 0; k < 30; ++k)
    files["d" + std::to_string(k % 3) + "/f" + std::to_string(k) + ".c"] = kRaw;
  make_tree(dir.path(), files);
  std::string seen = on_terminal(dir.path(), "-n .", 60);
  // A status line, redrawn in place and cleared before the summary.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(seen, m, std::regex("\r[0-9]+/30 files +[0-9]+% +[0-9.]+ MB/s \\./d")))
      << seen;
  // All that comes before the summary is status line: it must end with a return to the line's
  // start and hold no line end.
  auto sum = seen.rfind("30 files: 30 would change");
  ASSERT_NE(sum, std::string::npos) << seen;
  const std::string before = seen.substr(0, sum);
  EXPECT_EQ(before.back(), '\r') << "the status line is not cleared";
  EXPECT_EQ(before.find('\n'), std::string::npos) << "more than one line: " << seen;
  // Measures the text between one "\r" and the next: returns at 0 and 60 enclose 59 characters,
  // the most allowed on 60 columns, as a terminal may wrap once its last column is filled. The
  // loop stops at the first pair that reaches past the summary's start.
  for (std::size_t p = 0; (p = seen.find('\r', p)) != std::string::npos; ++p) {
    std::size_t q = seen.find('\r', p + 1);
    if (q == std::string::npos || q > sum) break;
    EXPECT_LE(q - p - 1, 59u) << "a status line wider than the terminal";
  }
  // Quiet, or with standard error elsewhere: the summary alone.
  std::string quiet = on_terminal(dir.path(), "-n -q .", 60);
  EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;
  // Here standard error goes to a file, so even without `-q` no status line may appear.
  auto r = run_tree_in(dir.path(), "-n .");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(summary(r.err), "30 files: 30 would change, 0 unchanged, 0 failed");
}

TEST(TreeProgress, DiffInColourOnlyOnATerminal) {
  if (test::on_windows()) GTEST_SKIP() << "a pseudo-terminal is a Unix thing";
  TempDir dir;
  write_file(dir / "a.c", kRaw);
  // Standard output is on the terminal too, since that is where the diff goes; the second run
  // sends the same diff to a file and must show no escape codes.
  std::string seen = on_terminal(dir.path(), "-d -q a.c", 80, true);
  EXPECT_NE(seen.find("\x1b["), std::string::npos) << seen;
  EXPECT_NE(seen.find("a/a.c"), std::string::npos) << seen;
  auto r = run_tree_in(dir.path(), "-d -q a.c");
  EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir / "a.c"), kRaw);
}

}  // namespace
}  // namespace ondrel
