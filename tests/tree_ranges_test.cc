// ondrel-tree on some lines only (--lines, --changed, --diff-input), on
// standard input, as an editor's filter and a pre-commit hook, and its
// --diff from the line map: the real program, real git in temporary
// repositories, real code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "real_code.h"
#include "tree_support.h"

namespace ondrel::test {
namespace {

// Runs a shell command in `dir`; standard output and error apart.
TreeRun sh(const fs::path& dir, const std::string& cmd) {
  // The captured output goes to a directory of its own, so that no extra file appears in `dir`,
  // where `git add -A` or `--changed` would pick it up.
  TempDir streams;
  // The braces make the two redirections cover the whole of `cmd`, pipelines and lists included,
  // and `&&` keeps it from running elsewhere when the `cd` fails. `cmd` must not end in a
  // semicolon, since one is added here, and a path with a single quote in it would break the
  // quoting.
  std::string full = "cd '" + dir.string() + "' && { " + cmd + " ; } >'" +
                     (streams / "out").string() + "' 2>'" + (streams / "err").string() + "'";
  TreeRun r;
  int st = std::system(full.c_str());
  // A shell ended by a signal gives -1, which no test expects as a status.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(streams / "out");
  r.err = read_file(streams / "err");
  return r;
}

// The identity and the signing switch are given on the command line, so that commits work whatever
// the user's own git configuration says, or if there is none.
const std::string kGit = "git -c user.name=t -c user.email=t@t -c commit.gpgsign=false";

// The empty first commit gives the repository a HEAD to compare with before any file is in it. A
// failing ASSERT leaves only this helper: the calling test is marked as failed but runs on.
void git_repo(const fs::path& dir) {
  ASSERT_EQ(sh(dir, "git init -q . && " + kGit + " commit -q --allow-empty -m start").status, 0);
}
// Stages new, changed and deleted files alike. There must be something to commit, since git fails
// on an empty commit without `--allow-empty`.
void commit_all(const fs::path& dir) {
  ASSERT_EQ(sh(dir, "git add -A && " + kGit + " commit -q -m files").status, 0);
}

// Each piece keeps its newline, so joining the pieces gives the text back byte for byte. "a\nb"
// gives "a\n" and "b"; an empty text gives no lines, and a final newline adds no empty one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    std::size_t to = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(from, to - from));
    from = to;
  }
  return lines;
}

// Formats a whole text through standard input, as the reference that runs on some lines only are
// compared with. A failure is recorded by EXPECT, but whatever came out is still returned.
std::string formatted(const std::string& text) {
  TempDir dir;
  write_file(dir / "in", text);
  TreeRun r = sh(dir.path(), tree_program() + " - < in");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// A fixture of each construct that spans lines; the range 6:6 takes one
// line of the comment and must take the comment whole, and nothing else.
const std::string kConstructs =
    "int f(int x) {\n"
    "if (x) {\n"
    "return 1; }\n"
    "  /* a\n"
    "  b\n"
    "  c */\n"
    "#define X \\\n"
    "  1\n"
    "  for (i = 0;\n"
    " i < 3; i++)\n"
    "x++;\n"
    "  s = \"a\\\n"
    "  b\";\n"
    "  EXEC SQL SELECT a\n"
    "        INTO :b\n"
    "      FROM t;\n"
    "return 0;\n"
    "}\n";

TEST(TreeLines, ARangeTakesTheWholeConstructItTouchesAndNothingElse) {
  struct Case {
    const char* name;
    const char* range;
    std::string expected;
  };
  // The formatted lines in nl(): they take the line ends of the platform's
  // output, the others keep their own.
  const std::string head = "int f(int x) {\nif (x) {\nreturn 1; }\n";
  const std::string comment = "  /* a\n  b\n  c */\n#define X \\\n  1\n";
  const std::string header = "  for (i = 0;\n i < 3; i++)\nx++;\n";
  const std::string literal = "  s = \"a\\\n  b\";\n";
  const std::string sql = "  EXEC SQL SELECT a\n        INTO :b\n      FROM t;\n";
  const std::string tail = "return 0;\n}\n";
  const Case cases[] = {
      {"a statement split by the layout", "3:3",
       "int f(int x) {\nif (x) {\n" + nl("        return 1; \n    }\n") + comment + header +
           literal + sql + tail},
      {"one line of a block comment", "5:5",
       head + nl("    /* a\n     *   b\n     *   c */\n") + "#define X \\\n  1\n" + header +
           literal + sql + tail},
      {"the second line of a for header", "10:10",
       head + comment + nl("    for (i = 0;\n i < 3; i++)\n") + "x++;\n" + literal + sql + tail},
      {"the further line of a literal", "13:13",
       head + comment + header + nl("    s = \"a\\\n  b\";\n") + sql + tail},
      {"one line of an SQL statement", "15:15",
       head + comment + header + literal +
           nl("    EXEC SQL SELECT a\n        INTO :b\n            FROM t;\n") + tail},
      {"two ranges", "1:1 --lines 17:17",
       nl("int f(int x) {\n") + "if (x) {\nreturn 1; }\n" + comment + header + literal + sql +
           nl("    return 0;\n") + "}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "x.pc", kConstructs);
    // This run only reads x.pc, so the run in place below starts from the same input.
    TreeRun r = sh(dir.path(), tree_program() + " --lines " + c.range + " - < x.pc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.expected);
    // In place, the same text.
    r = sh(dir.path(), tree_program() + " -q --no-backup --lines " + c.range + " x.pc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "x.pc"), c.expected);
  }
}

// Real code, formatted whole (G) and committed; the indentation stripped off
// a range of lines where that is all the change (formatting the result
// whole gives G again). Then --changed, --lines and --diff-input, from
// diff -U0 with --strip 0 and from git diff -U0, each give G back exactly.
TEST(TreeLines, EveryWayOfNamingTheChangedLinesGivesTheFormattedTextBack) {
  if (!have("git") || !have("diff")) GTEST_SKIP() << "git or diff is missing";
  std::vector<fs::path> files = every(
      files_under("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; }), 300);
  for (const auto& p : files_under(ONDREL_SOURCE_DIR "/examples",
                                   [](const fs::path& p) { return p.extension() == ".pc"; }))
    files.push_back(p);
  for (const auto& p : files_under(ONDREL_SOURCE_DIR "/tests/proc",
                                   [](const fs::path& p) { return p.extension() == ".pc"; }))
    files.push_back(p);
  // A few of the JDK's sources, where they are installed.
  TempDir jdk;
  // The JDK files only widen the sample: without the archive or unzip, or when unpacking fails,
  // the test goes on with the others. The quotes leave the wildcard to unzip instead of the shell.
  if (fs::exists(kJdkZip) && have("unzip") &&
      std::system(("unzip -q -o '" + kJdkZip.string() + "' 'java.base/java/util/A*.java' -d '" +
                   jdk.path().string() + "' >/dev/null 2>&1")
                      .c_str()) == 0) {
    for (const auto& p : java_files_under(jdk.path())) files.push_back(p);
  }
  // `keep` holds a second copy of the formatted files outside the work tree, as the old side for
  // plain `diff`.
  TempDir repo, keep;
  git_repo(repo.path());
  struct Picked {
    std::string name, good, changed;
    long first, last;
  };
  std::vector<Picked> picked;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string good = formatted(read_file(files[k]));
    std::vector<std::string> lines = lines_of(good);
    // The arithmetic below needs more than 12 lines, or the modulus would be zero or wrap round.
    // With 20 lines `first` is 1 to 8 and `last` at most 16, so the range stays inside the file.
    if (lines.size() < 20) continue;
    // Up to a few tries for a range whose stripping is undone by the layout.
    for (int t = 0; t < 4; ++t) {
      // Spreads the ranges over the files and tries without random numbers, so a failure can be
      // repeated. For k = 3, t = 1 and 100 lines: (111 + 101) % 88 = 36, so `first` is 37 and
      // `last` is 37 + 2 + 3 = 42.
      const long first = static_cast<long>((k * 37 + t * 101) % (lines.size() - 12)) + 1;
      const long last = first + 2 + static_cast<long>(k % 7);
      std::string changed;
      for (long n = 1; n <= static_cast<long>(lines.size()); ++n) {
        std::string l = lines[n - 1];
        // The newline is still part of the line and is not in the set, so a line of blanks alone
        // becomes an empty line and does not vanish. The line count, and with it the range, stays
        // right.
        if (n >= first && n <= last) l.erase(0, l.find_first_not_of(" \t"));
        changed += l;
      }
      // The first test drops a range that had no indentation to lose. The second drops one where
      // even formatting the whole text does not restore G, for then a run on the range could not
      // be expected to.
      if (changed == good || formatted(changed) != good) continue;
      // The index in the name keeps files from different directories apart, and the extension is
      // kept. The `break` below leaves at most one range for each file.
      picked.push_back(
          {"f" + std::to_string(k) + files[k].extension().string(), good, changed, first, last});
      break;
    }
  }
  // Without this floor the loops below could pass with nothing to check.
  ASSERT_GE(picked.size(), 5u);
  for (const Picked& p : picked) write_file(repo / p.name, p.good);
  // The formatted texts become HEAD, so after change_all() the stripped ranges are the only
  // differences git sees.
  commit_all(repo.path());
  auto change_all = [&] {
    for (const Picked& p : picked) write_file(repo / p.name, p.changed);
  };
  auto all_good = [&](const std::string& how) {
    for (const Picked& p : picked) {
      EXPECT_EQ(read_file(repo / p.name), p.good)
          << how << ": " << p.name << " lines " << p.first << ":" << p.last;
    }
  };
  for (const Picked& p : picked) write_file(keep / p.name, p.good);

  // Each way of naming the lines starts with change_all(), since the run before it has put the
  // formatted text back and would leave nothing to do.
  change_all();
  TreeRun r = sh(repo.path(), tree_program() + " -q --no-backup --changed");
  if (on_windows()) {
    // The Windows program finds no git under Wine.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, nl("ondrel-tree: --changed: git is not on PATH\n"));
    // With git not found the run must leave the stripped files as they are.
    for (const Picked& p : picked) EXPECT_EQ(read_file(repo / p.name), p.changed) << p.name;
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    all_good("--changed");
  }

  change_all();
  // One run for each file, since each has a range of its own.
  for (const Picked& p : picked) {
    r = sh(repo.path(), tree_program() + " -q --no-backup --lines " + std::to_string(p.first) +
                            ":" + std::to_string(p.last) + " " + p.name);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  all_good("--lines");

  change_all();
  // The new side is named by its bare file name, without the `a/` and `b/` that git puts in front,
  // hence `--strip 0` below. The semicolons carry the script past diff's status 1, which only
  // means that the files differ, and the last one is needed before the closing brace.
  std::string script;
  for (const Picked& p : picked)
    script += "diff -U0 '" + (keep / p.name).string() + "' " + p.name + "; ";
  r = sh(repo.path(), "{ " + script + "} > ../changes.diff; " + tree_program() +
                          " -q --no-backup --diff-input ../changes.diff --strip 0");
  EXPECT_EQ(r.status, 0) << r.err;
  all_good("diff -U0 into --diff-input --strip 0");

  change_all();
  // Git's default prefixes are in the names here, so `--strip` is left at its default. The status
  // checked is that of the formatter, the last command of the pipeline.
  r = sh(repo.path(), "git diff -U0 | " + tree_program() + " -q --no-backup --diff-input -");
  EXPECT_EQ(r.status, 0) << r.err;
  all_good("git diff -U0 into --diff-input -");
}

// With the unformatted file committed and one range changed, every line
// away from the range stays byte for byte.
TEST(TreeLines, LinesAwayFromTheChangedRangeStayAsTheyWere) {
  if (on_windows()) GTEST_SKIP() << "git runs on the Unix side only";
  if (!have("git")) GTEST_SKIP() << "git is missing";
  std::vector<fs::path> files = every(
      files_under("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; }), 20);
  TempDir repo;
  git_repo(repo.path());
  std::vector<std::pair<std::string, std::string>> raw;
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::string text = read_file(files[k]);
    std::vector<std::string> lines = lines_of(text);
    if (lines.size() < 200) continue;
    // Lines 90 to 115 must be plain code, so that the range and what it
    // takes lie inside them.
    bool plain = true;
    for (std::size_t n = 89; n < 115; ++n) {
      for (const char* mark : {"/*", "*/", "\"", "'", "\\", "#", "//"})
        plain = plain && lines[n].find(mark) == std::string::npos;
    }
    if (!plain) continue;
    raw.emplace_back("f" + std::to_string(k) + ".h", text);
    write_file(repo / raw.back().first, text);
  }
  ASSERT_GE(raw.size(), 3u);
  commit_all(repo.path());
  for (const auto& [name, text] : raw) {
    std::vector<std::string> lines = lines_of(text);
    std::string changed;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      std::string l = lines[n];
      // Two more blanks make these lines differ from HEAD without changing the number of lines, so
      // line numbers still match the committed text.
      if (n >= 100 && n < 103) l = "  " + l;  // lines 101 to 103
      changed += l;
    }
    write_file(repo / name, changed);
  }
  TreeRun r = sh(repo.path(), tree_program() + " -q --no-backup --changed");
  // Any status up to 2 will do, since these are arbitrary system headers; what counts is the
  // comparison of lines below.
  EXPECT_LE(r.status, 2) << r.err;
  for (const auto& [name, text] : raw) {
    std::vector<std::string> before = lines_of(text), after = lines_of(read_file(repo / name));
    // Every line before line 90, and every line after line 115.
    ASSERT_GE(after.size(), before.size()) << name;
    // The part before the range is compared from the top, where added lines further down cannot
    // shift it.
    for (std::size_t n = 0; n < 89; ++n)
      EXPECT_EQ(after[n], before[n]) << name << " line " << n + 1;
    for (std::size_t n = 0; n + 115 < before.size(); ++n) {
      EXPECT_EQ(after[after.size() - 1 - n], before[before.size() - 1 - n]) << name;
    }
  }
}

TEST(TreeChanged, CheckFailsOnlyWhileTheChangedLinesAreUnformatted) {
  if (on_windows()) GTEST_SKIP() << "git runs on the Unix side only";
  if (!have("git")) GTEST_SKIP() << "git is missing";
  TempDir repo;
  git_repo(repo.path());
  // Unformatted lines that no one touches.
  make_tree(repo.path(), {{"a.c", "int f() {\nreturn 1;\n}\n"}, {"b.c", "int g;\n"}});
  commit_all(repo.path());
  // Both files equal HEAD, so the unformatted body of a.c is no reason to fail.
  EXPECT_EQ(sh(repo.path(), tree_program() + " -q --changed --check").status, 0);
  write_file(repo / "b.c", "int g;\nint h() {\nreturn 2;\n}\n");
  TreeRun r = sh(repo.path(), tree_program() + " --changed --check");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "b.c\n");
  r = sh(repo.path(), tree_program() + " -q --changed --diff");
  EXPECT_EQ(
      r.out,
      "--- a/b.c\n+++ b/b.c\n@@ -1,4 +1,4 @@\n int g;\n int h() {\n-return 2;\n+    return 2;\n"
      " }\n");
  EXPECT_EQ(sh(repo.path(), tree_program() + " -q --no-backup --changed").status, 0);
  EXPECT_EQ(read_file(repo / "b.c"), "int g;\nint h() {\n    return 2;\n}\n");
  EXPECT_EQ(read_file(repo / "a.c"), "int f() {\nreturn 1;\n}\n");
  // b.c still differs from HEAD, as nothing was committed, but its changed lines are now in form.
  // The status therefore depends on the layout and not on there being a change.
  EXPECT_EQ(sh(repo.path(), tree_program() + " -q --changed --check").status, 0);
  // An untracked file is taken whole; an ignored one is not.
  make_tree(repo.path(), {{".gitignore", "skip.c\n"},
                          {"new.c", "int k() {\nreturn 3;\n}\n"},
                          {"skip.c", "int m() {\nreturn 4;\n}\n"}});
  // b.c is changed but formatted, so new.c alone is listed.
  r = sh(repo.path(), tree_program() + " --changed --check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "new.c\n");
}

// From a directory below the top of the work tree, files are named from
// there; the PATHs are read as git reads them; hidden directories and
// endings that the walk does not take are left out.
TEST(TreeChanged, FromASubdirectoryTheNamesAreItsOwn) {
  if (on_windows()) GTEST_SKIP() << "git runs on the Unix side only";
  if (!have("git")) GTEST_SKIP() << "git is missing";
  TempDir repo;
  git_repo(repo.path());
  const std::string raw = "int f() {\nreturn 1;\n}\n";
  make_tree(repo.path(),
            {{"top.c", raw}, {"sub/x.c", raw}, {"sub/.hid/y.c", raw}, {"sub/notes.txt", "a\n"}});
  commit_all(repo.path());
  // The added `return 2;` gives every .c file a changed line that is out of form, so a name absent
  // below was left out by choice and not for want of work.
  const std::string more = "int f() {\nreturn 1;\nreturn 2;\n}\n";
  make_tree(
      repo.path(),
      {{"top.c", more}, {"sub/x.c", more}, {"sub/.hid/y.c", more}, {"sub/notes.txt", "a\nb\n"}});
  // Without a PATH the run covers the current directory only: top.c is changed as well but not
  // listed.
  TreeRun r = sh(repo / "sub", tree_program() + " --changed --check");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "x.c\n");
  r = sh(repo / "sub", tree_program() + " --changed --check ..");
  EXPECT_EQ(r.status, 1) << r.err;
  // Git orders by `sub/x.c` and `top.c`, so x.c comes first although its printed name would sort
  // after `../top.c`.
  EXPECT_EQ(r.out, "x.c\n../top.c\n");  // in git's order, by the name from the top
}

TEST(TreeChanged, AFailingGitIsOneLineAndStatusTwoWithNothingWritten) {
  if (!have("git")) GTEST_SKIP() << "git is missing";
  TempDir plain, repo, empty;
  write_file(plain / "a.c", "int f() {\nreturn 1;\n}\n");
  git_repo(repo.path());
  // The file is unformatted and untracked, so a run that went on after the error and wrote it
  // would show in the last comparison.
  write_file(repo / "a.c", "int f() {\nreturn 1;\n}\n");
  struct Case {
    const char* name;
    const fs::path& dir;
    std::string cmd;
    std::string err;
  };
  // GIT_CEILING_DIRECTORIES stops git's search upwards, so that a repository around the temporary
  // directory is not found. The last case points PATH at an empty directory for that one command,
  // which hides git even where it is installed.
  const Case cases[] = {
      {"not a work tree", plain.path(),
       "GIT_CEILING_DIRECTORIES=" + plain.path().parent_path().string() + " " + tree_program() +
           " --changed",
       "ondrel-tree: --changed: not in a git work tree\n"},
      {"an unknown revision", repo.path(), tree_program() + " --changed=nosuchrev",
       "ondrel-tree: --changed: no revision 'nosuchrev' in this repository\n"},
      {"git missing", repo.path(),
       "PATH='" + empty.path().string() + "' " + tree_program() + " --changed",
       "ondrel-tree: --changed: git is not on PATH\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under Wine git is missing whatever PATH says.
    if (on_windows() && c.err.find("not on PATH") == std::string::npos) continue;
    TreeRun r = sh(c.dir, c.cmd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, nl(c.err));
    EXPECT_EQ(read_file(c.dir / "a.c"), "int f() {\nreturn 1;\n}\n");
  }
}

TEST(TreeDiffInput, AMissingFileFailsAloneAndContextLinesAreRead) {
  TempDir dir;
  write_file(dir / "a.c", "int f() {\nreturn 1;\nreturn 2;\n}\n");
  const std::string diff =
      "--- a/gone.c\n+++ b/gone.c\n@@ -1 +1 @@\n-x\n+y\n"
      "--- a/a.c\n+++ b/a.c\n@@ -1,4 +1,4 @@\n int f() {\n-return 1;\n+return 1;\n return 2;\n }\n";
  write_file(dir / "in.diff", diff);
  TreeRun r = run_tree_in(dir.path(), "-q --no-backup --diff-input in.diff");
  // The missing file decides the status, although a.c, which comes after it, is still formatted.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("gone.c: "), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "a.c"), "int f() {\n" + nl("    return 1;\n") + "return 2;\n}\n");
}

TEST(TreeStdin, TheSameTextAsInPlaceAndNothingOnStandardError) {
  const std::string raw = "int f(int x) {\nif (x)\nreturn 1;\n/* a\nb */\nreturn 0;\n}\n";
  TempDir dir;
  write_file(dir / "x.c", raw);
  // This has to run before the run in place, while x.c still holds the raw text.
  TreeRun r = sh(dir.path(), tree_program() + " - < x.c");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(run_tree_in(dir.path(), "-q --no-backup x.c").status, 0);
  EXPECT_EQ(r.out, read_file(dir / "x.c"));
  // A failure: nothing on standard output, the message named.
  write_file(dir / "bad.c", "char *s = \"never closed;\n");
  // The name given need not exist: the text comes from bad.c, and `src/bad.c` serves for the
  // message. Standard output must stay empty, or an editor's filter would take a partial text for
  // the result.
  r = sh(dir.path(), tree_program() + " --stdin-name src/bad.c - < bad.c");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            nl("src/bad.c: a string or character literal too long for the 256-character line "
               "buffer\n"));
}

// The README's Vim function, as a user would paste it.
std::string readme_vim() {
  std::string readme = read_file(ONDREL_SOURCE_DIR "/README.md");
  std::size_t from = readme.find("```vim\n");
  if (from == std::string::npos) return "";
  // Steps over the opening fence, 7 characters with its newline. Without a closing fence the rest
  // of the README would be returned, and without an opening one an empty string, which the
  // caller's ASSERT catches.
  from += 7;
  return readme.substr(from, readme.find("```", from) - from);
}

TEST(TreeStdin, VimFormatsThroughTheFilterAndTheReadmeFunctionKeepsAFailingBuffer) {
  if (on_windows()) GTEST_SKIP() << "vim runs on the Unix side only";
  if (!have("vim")) GTEST_SKIP() << "vim is missing (Debian package vim)";
  TempDir dir, bin;
  // The program as the editor finds it, on PATH.
  write_file(bin / "ondrel-tree", "#!/bin/sh\nexec " + tree_program() + " \"$@\"\n");
  fs::permissions(bin / "ondrel-tree", fs::perms::owner_all);
  const std::string path = "PATH='" + bin.path().string() + "':\"$PATH\" ";
  write_file(dir / "x.c", "int f() {\nreturn 1;\n}\n");
  // `-Es` runs Vim silently without a screen and `-u NONE` keeps the user's settings out. `%!`
  // replaces the whole buffer with what the filter prints, and `wq` writes it to the file that is
  // read back.
  TreeRun r = sh(dir.path(), path + "vim -Es -u NONE -c '%!ondrel-tree -' -c wq x.c");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "x.c"), "int f() {\n    return 1;\n}\n");

  const std::string vim = readme_vim();
  ASSERT_NE(vim.find("function! OndrelFormat"), std::string::npos);
  write_file(dir / "ondrel.vim", vim);
  write_file(dir / "y.c", "int g() {\nreturn 2;\n}\n");
  // The arguments 0, 0 stand for the whole buffer, as the result shows.
  r = sh(dir.path(), path + "vim -Es -u NONE -S ondrel.vim -c 'call OndrelFormat(0, 0)' -c wq y.c");
  EXPECT_EQ(read_file(dir / "y.c"), "int g() {\n    return 2;\n}\n");
  const std::string bad = "int h() {\nchar *s = \"never closed;\n}\n";
  write_file(dir / "bad.c", bad);
  r = sh(dir.path(),
         path + "vim -Es -u NONE -S ondrel.vim -c 'call OndrelFormat(0, 0)' -c wq bad.c");
  // The buffer is written by `wq` even though formatting failed, so an emptied buffer or an error
  // message in place of the text would show up in the file.
  EXPECT_EQ(read_file(dir / "bad.c"), bad);
  // And a range, as formatexpr gives it.
  write_file(dir / "z.c", "int g() {\nreturn 2;\nreturn 3;\n}\n");
  r = sh(dir.path(), path + "vim -Es -u NONE -S ondrel.vim -c 'call OndrelFormat(3, 3)' -c wq z.c");
  EXPECT_EQ(read_file(dir / "z.c"), "int g() {\nreturn 2;\n    return 3;\n}\n");
}

TEST(TreePreCommit, TheHooksCheckAndFormatThenPass) {
  if (on_windows()) GTEST_SKIP() << "pre-commit runs on the Unix side only";
  if (!have("pre-commit") || !have("git"))
    GTEST_SKIP() << "pre-commit or git is missing (Debian packages pre-commit, git)";
  // `home` takes the place of the user's home directory and holds pre-commit's cache, so the run
  // neither uses nor changes the user's own.
  TempDir clone, repo, bin, home;
  // This repository at its HEAD, as pre-commit fetches a hook repository.
  ASSERT_EQ(sh(clone.path(), "git clone -q '" ONDREL_SOURCE_DIR "' src").status, 0);
  const std::string head = sh(clone / "src", "git rev-parse HEAD").out;
  write_file(bin / "ondrel-tree", "#!/bin/sh\nexec " + tree_program() + " \"$@\"\n");
  fs::permissions(bin / "ondrel-tree", fs::perms::owner_all);
  git_repo(repo.path());
  auto config = [&](const std::string& hook) {
    // `head` still ends in the newline that git printed, which is why the text after it starts
    // with the indentation of `hooks:` and no line break of its own.
    write_file(repo / ".pre-commit-config.yaml", "repos:\n  - repo: " + (clone / "src").string() +
                                                     "\n    rev: " + head +
                                                     "    hooks:\n      - id: " + hook + "\n");
  };
  write_file(repo / "x.pc", "int f() {\nreturn 1;\n}\n");
  write_file(repo / "notes.txt", "return 1;\n");  // not a source: left alone
  ASSERT_EQ(sh(repo.path(), "git add -A").status, 0);
  const std::string env = "HOME='" + home.path().string() + "' PRE_COMMIT_HOME='" +
                          (home / "cache").string() + "' PATH='" + bin.path().string() +
                          "':\"$PATH\" ";
  // Both files are named, so it is the hook's own choice of files that has to leave notes.txt out.
  const std::string run = env + "pre-commit run --files x.pc notes.txt";
  // The check hook fails and changes nothing.
  config("ondrel-tree-check");
  TreeRun r = sh(repo.path(), run);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(read_file(repo / "x.pc"), "int f() {\nreturn 1;\n}\n");
  // The formatting hook fails, since it changed the file, and formats it.
  config("ondrel-tree");
  r = sh(repo.path(), run);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(read_file(repo / "x.pc"), "int f() {\n    return 1;\n}\n");
  EXPECT_EQ(read_file(repo / "notes.txt"), "return 1;\n");
  EXPECT_FALSE(fs::exists(repo / "x.bak"));
  // The same hook again: the file is in form now, nothing changes, and the hook passes.
  r = sh(repo.path(), run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  config("ondrel-tree-check");
  r = sh(repo.path(), run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// --diff applies with patch -p1, gives the formatted tree, and changes no
// more lines than diff -u between each file and its formatted text.
TEST(TreeDiff, AppliesAndChangesNoMoreLinesThanDiffU) {
  if (on_windows()) GTEST_SKIP() << "patch and diff run on the Unix side only";
  if (!have("patch") || !have("diff")) GTEST_SKIP() << "patch or diff is missing";
  std::vector<fs::path> files = every(
      files_under("/usr/include", [](const fs::path& p) { return p.extension() == ".h"; }), 60);
  TempDir jdk;
  if (fs::exists(kJdkZip) && have("unzip") &&
      std::system(("unzip -q -o '" + kJdkZip.string() + "' 'java.base/java/util/[B-H]*.java' -d '" +
                   jdk.path().string() + "' >/dev/null 2>&1")
                      .c_str()) == 0) {
    for (const auto& p : java_files_under(jdk.path())) files.push_back(p);
  }
  TempDir tree, good;
  for (std::size_t k = 0; k < files.size(); ++k) {
    // Spreads the files over ten directories, so that the diff has to name paths below the top.
    // File 23, a header, becomes `d3/f23.h`.
    const std::string name =
        "d" + std::to_string(k % 10) + "/f" + std::to_string(k) + files[k].extension().string();
    std::string text = read_file(files[k]);
    make_tree(tree.path(), {{name, text}});
    make_tree(good.path(), {{name, text}});
  }
  // `good` is formatted in place and must succeed for every file, since it is the reference for
  // both the line count and the patched tree.
  ASSERT_EQ(run_tree_in(good.path(), "-q --no-backup .").status, 0);
  TreeRun r = run_tree_in(tree.path(), "-q --diff .");
  EXPECT_EQ(r.status, 1) << r.err;
  // Written beside the tree and not in it, so that `diff -ru` and read_tree() do not meet it.
  write_file(tree / "../changes.diff", r.out);
  // Counts added and removed lines without the two lines that name the files. lines_of() gives no
  // empty pieces, so `l[0]` is always there.
  auto changed_lines = [](const std::string& diff) {
    long n = 0;
    for (const std::string& l : lines_of(diff)) {
      if ((l[0] == '+' || l[0] == '-') && l.rfind("+++ ", 0) != 0 && l.rfind("--- ", 0) != 0) ++n;
    }
    return n;
  };
  // This must come before the patch, which turns the raw tree into the formatted one and would
  // leave nothing to count.
  TreeRun u = sh(tree.path(), "diff -ru . '" + good.path().string() + "'");
  EXPECT_LE(changed_lines(r.out), changed_lines(u.out));
  EXPECT_EQ(sh(tree.path(), "patch -s -p1 < ../changes.diff").status, 0);
  EXPECT_EQ(read_tree(tree.path()), read_tree(good.path()));
}

}  // namespace
}  // namespace ondrel::test
