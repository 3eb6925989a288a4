// The program as its users run it: the real binary on real files in a
// temporary directory, its standard output, exit status and what it leaves
// on disk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support.h"

namespace ondrel {
namespace {

using namespace std::string_literals;

using test::nl;
using test::read_file;
using test::run_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

const std::string kBanner =
    "Brisquel for C/C++/Java        Version 2.1n Aug 14, 1997\n"
    "Also indenting Oracle Pro-C SQL\n";

std::string usage_text(const std::string& started_as) {
  return "\nUsage: ondrel input.fil [indent] [tab]\n"
         "(Executing:  " +
         started_as +
         ")\n\n"
         "input.fil - input source file in current directory\n"
         "          - enclose long file name with space in double quotes\n"
         "indent    - where 'indent' is a number from 1 to 8 equal\n"
         "            to number of spaces for each indent level\n"
         "            Default 4 if not supplied on cmd line\n"
         "tab       - output tabs when 't' is supplied on the cmd line\n\n"
         "EXAMPLES:\n"
         "- ondrel hello.c\n"
         "- ondrel hello.cpp 6\n"
         "- ondrel hello.java 8 t\n"
         "- ondrel \"hello world.cxx\"\n\n"
         "NOTES:\n"
         "- at normal end-of-processing, original source is in input.bak\n"
         "- if abnormal end, original source is not changed\n";
}

bool unix_only() { return test::crlf(); }

// Everything in a directory: each file's bytes, "<dir>" for a directory,
// "-> target" for a symbolic link.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  std::error_code ec;  // a loop of links is listed, not followed
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().lexically_relative(dir).generic_string();
    auto st = it->symlink_status();
    if (fs::is_symlink(st)) {
      all[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      all[name] = "<dir>";
    } else {
      all[name] = read_file(it->path());
    }
  }
  return all;
}

// The example of one statement: an if whose body is on the next line, at
// levels 1, 2 and 1.
const std::string kRoad = "f()\n{\nif (x)\ny = 1;\nz;\n}\n";
std::string road(const std::string& one, const std::string& two) {
  return "f()\n{\n" + one + "if (x)\n" + two + "y = 1;\n" + one + "z;\n}\n";
}

TEST(Cli, UsageWithTheNameTheProgramWasStartedBy) {
  for (const char* args : {"", "a b c d"}) {
    SCOPED_TRACE(args);
    TempDir dir;
    write_file(dir / "a", "x;\n");
    auto before = snapshot(dir.path());
    auto r = run_in(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    std::string started_as = ONDREL_BIN;
    if (const char* bin = std::getenv("ONDREL_TEST_BIN"); bin && *bin) {
      // The platform decides how the started name looks; take it from the
      // output and check everything around it.
      auto from = r.out.find("(Executing:  ");
      auto to = r.out.find(nl(")\n\n"), from);
      ASSERT_NE(from, std::string::npos);
      ASSERT_NE(to, std::string::npos);
      started_as = r.out.substr(from + 13, to - from - 13);
      EXPECT_FALSE(started_as.empty());
    }
    EXPECT_EQ(r.out, nl(kBanner + usage_text(started_as)));
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST(Cli, UsageInProcessNamesArgvZero) {
  auto disk = make_disk();
  for (int argc : {0, 1, 5, 6}) {
    SCOPED_TRACE(argc);
    const char* argv[] = {"bin/my ondrel", "a.c", "4", "t", "x", "y", nullptr};
    std::string out;
    EXPECT_EQ(run(argc, argv, *disk, out), Status::usage);
    EXPECT_EQ(out, kBanner + usage_text(argc > 0 ? "bin/my ondrel" : ""));
  }
}

// Refusals before the formatted file is begun change nothing on disk: not
// the source, not a "QZ.$$$" from an earlier run, not a backup.
TEST(Cli, RefusalsLeaveTheDiskAsItWas) {
  const std::string bak = "Input file can not be a .bak file!\n";
  const std::string temp = "Input file can not be QZ.$$$, the temp output file!\n";
  struct Case {
    const char* args;
    int status;
    std::string out;
    bool needs_temp = false;  // only with a "QZ.$$$" present
  } cases[] = {
      {"hello.bak", 20, bak},
      {"HELLO.BAK", 20, bak},
      {"hello.bak 4 t", 20, bak},
      {"./hello.bak", 20, bak},
      {"sub.dir/x.bak", 20, bak},
      {"missing.bak", 20, bak},  // refused by its name, before it is looked for
      {"missing.c", 21, "File not found: missing.c\n"},
      {"missing.c 9", 21, "File not found: missing.c\n"},
      {"'no such dir/x.c'", 21, "File not found: no such dir/x.c\n"},
      {"sub.dir", 21, "File not found: sub.dir\n"},
      {"'QZ.$$$'", 24, temp, true},
      {"'./QZ.$$$' 4 t", 24, temp, true},
      {"link.c", 24, temp, true},  // a second name of "QZ.$$$"
  };
  for (bool with_temp : {true, false}) {
    for (const auto& k : cases) {
      if (k.needs_temp && !with_temp) continue;
      SCOPED_TRACE(std::string(k.args) + (with_temp ? " with QZ.$$$" : ""));
      TempDir dir;
      write_file(dir / "hello.bak", "old backup\n");
      write_file(dir / "HELLO.BAK", "OLD BACKUP\n");
      fs::create_directory(dir / "sub.dir");
      write_file(dir / "sub.dir/x.bak", "x backup\n");
      if (with_temp) {
        write_file(dir / "QZ.$$$", "{\nleft over;\n}\n");
        fs::create_hard_link(dir / "QZ.$$$", dir / "link.c");
      }
      auto before = snapshot(dir.path());
      auto r = run_in(dir.path(), k.args);
      EXPECT_EQ(r.status, k.status);
      EXPECT_EQ(r.out, nl(kBanner + k.out));
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

TEST(Cli, SymbolicLinkToTheTempFileIsRefused) {
  if (unix_only()) GTEST_SKIP() << "symbolic links";
  TempDir dir;
  write_file(dir / "QZ.$$$", "x;\n");
  fs::create_symlink("QZ.$$$", dir / "sym.c");
  auto before = snapshot(dir.path());
  auto r = run_in(dir.path(), "sym.c");
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.out, kBanner + "Input file can not be QZ.$$$, the temp output file!\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A source that is a symbolic link, or a chain of them: the file it finally
// names is formatted in its place, its backup goes beside it and is named
// from its own name, and the links stay links. A link that dangles or a
// loop of links is not found.
TEST(Cli, SymbolicLinkSources) {
  if (unix_only()) GTEST_SKIP() << "symbolic links";
  using Files = std::map<std::string, std::string>;
  const std::string formatted = road("    ", "        ");
  struct Case {
    const char* name;
    const char* args;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    int status;
    Files after;  // besides the directories, the links and real/x.c
  } cases[] = {
      {"a link in another directory",
       "sub/link.c",
       {{"sub/link.c", "../real/x.c"}},
       0,
       {{"real/x.c", formatted}, {"real/x.bak", kRoad}}},
      {"a chain of two links",
       "first.c",
       {{"first.c", "sub/second.c"}, {"sub/second.c", "../real/x.c"}},
       0,
       {{"real/x.c", formatted}, {"real/x.bak", kRoad}}},
      {"a link by its absolute name",
       "abs.c",
       {{"abs.c", "@/real/x.c"}},
       0,
       {{"real/x.c", formatted}, {"real/x.bak", kRoad}}},
      {"a dangling link",
       "sub/gone.c",
       {{"sub/gone.c", "../real/missing.c"}},
       21,
       {{"real/x.c", kRoad}}},
      {"a loop of links",
       "one.c",
       {{"one.c", "two.c"}, {"two.c", "one.c"}},
       21,
       {{"real/x.c", kRoad}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "real");
    write_file(dir / "real/x.c", kRoad);
    Files expected = k.after;
    expected["sub"] = expected["real"] = "<dir>";
    for (const auto& [name, target] : k.links) {
      std::string to = target[0] == '@' ? (dir / target.substr(2)).string() : target;
      fs::create_symlink(to, dir / name);
      expected[name] = "-> " + to;
    }
    auto r = run_in(dir.path(), k.args);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.out, kBanner + (k.status == 21 ? "File not found: " + std::string(k.args) + "\n"
                                               : std::string()));
    EXPECT_EQ(snapshot(dir.path()), expected);
  }
}

// An indent width out of range is found after "QZ.$$$" has been made: it
// is left empty, and nothing else changes.
TEST(Cli, IndentOutOfRangeLeavesAnEmptyTempFile) {
  for (const char* args :
       {"hello.c 0", "hello.c 9", "hello.c -9", "hello.c t", "hello.c t x", "hello.c 0 0",
        "hello.c 0 t", "hello.c 99999999999", "hello.c -99999999999", "hello.c 4294967300 t"}) {
    SCOPED_TRACE(args);
    TempDir dir;
    write_file(dir / "hello.c", kRoad);
    write_file(dir / "hello.bak", "old backup\n");
    write_file(dir / "QZ.$$$", "left over\n");
    auto r = run_in(dir.path(), args);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, nl(kBanner) + "Indent option value out of range, valid from 1 to 8.");
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                        {"hello.c", kRoad},
                                        {"hello.bak", "old backup\n"},
                                        {"QZ.$$$", ""},
                                    }));
  }
}

TEST(Cli, TempFileThatCannotBeMade) {
  TempDir dir;
  write_file(dir / "hello.c", kRoad);
  fs::create_directory(dir / "QZ.$$$");
  write_file(dir / "QZ.$$$/inside", "y\n");
  auto before = snapshot(dir.path());
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.out, nl(kBanner + "Could not create QZ.$$$, the temp output file\n"));
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(Cli, LiteralTooLongLeavesTheSourceAndWhatWasWritten) {
  TempDir dir;
  const std::string src = "x;\n\"" + std::string(300, 'a') + "\";\n";
  write_file(dir / "hello.c", src);
  write_file(dir / "hello.bak", "old backup\n");
  write_file(dir / "QZ.$$$", "left over\n");
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 90);
  EXPECT_EQ(r.out,
            nl(kBanner + "\"" + std::string(246, 'a') + "\n\nString exceeding MAXLEN=256\n"));
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                      {"hello.c", src},
                                      {"hello.bak", "old backup\n"},
                                      {"QZ.$$$", nl("x;\n")},
                                  }));
}

// A backup name that cannot be made: the formatted text stays in "QZ.$$$".
TEST(Cli, BackupThatCannotBeMade) {
  TempDir dir;
  write_file(dir / "hello.c", kRoad);
  fs::create_directory(dir / "hello.bak");
  write_file(dir / "hello.bak/inside", "y\n");
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 32);
  const std::string head = nl(kBanner) + "Could not make the backup hello.bak: ";
  const std::string tail = nl("\nThe source is unchanged; the formatted text is in QZ.$$$\n");
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  ASSERT_GE(r.out.size(), head.size() + tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                      {"hello.c", kRoad},
                                      {"hello.bak", "<dir>"},
                                      {"hello.bak/inside", "y\n"},
                                      {"QZ.$$$", nl(road("    ", "        "))},
                                  }));
}

// A run killed between its backup and its rename leaves the backup as a
// second hard link of the source: only a name. The next run replaces it
// with the original and formats the source, rather than refusing the file.
TEST(Cli, BackupThatIsASecondLinkOfTheSourceIsReplaced) {
  if (unix_only()) GTEST_SKIP() << "hard links";
  TempDir dir;
  write_file(dir / "hello.c", kRoad);
  fs::create_hard_link(dir / "hello.c", dir / "hello.bak");
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(snapshot(dir.path()),
            (std::map<std::string, std::string>{{"hello.c", road("    ", "        ")},
                                                {"hello.bak", kRoad}}));
  EXPECT_FALSE(fs::equivalent(dir / "hello.c", dir / "hello.bak"));
}

TEST(Cli, SourceWhoseBackupNameLinksToItIsRefused) {
  if (unix_only()) GTEST_SKIP() << "symbolic links";
  TempDir dir;
  write_file(dir / "hello.c", kRoad);
  fs::create_symlink("hello.c", dir / "hello.bak");
  auto before = snapshot(dir.path());
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 20);
  EXPECT_EQ(r.out, kBanner + "Input file can not be a .bak file!\n");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A normal end: the formatted text under the source's name, the original
// under the backup name, no "QZ.$$$", nothing said but the banner.
TEST(Cli, NormalEndWithEachBackupName) {
  struct Case {
    const char* args;
    const char* source;  // as a path below the directory
    const char* backup;
  } cases[] = {
      {"hello.c", "hello.c", "hello.bak"},
      {"hello.cpp", "hello.cpp", "hello.bak"},
      {"my.file.c", "my.file.c", "my.bak"},
      {"Makefile", "Makefile", "Makefile.bak"},
      {"x.", "x.", "x.bak"},
      {"'hello world.cxx'", "hello world.cxx", "hello world.bak"},
      {"\"hello world.cxx\"", "hello world.cxx", "hello world.bak"},
      {"./hello.c", "hello.c", "hello.bak"},
      {"sub.dir/x.c", "sub.dir/x.c", "sub.dir/x.bak"},
      {"./sub.dir/../hello.c", "hello.c", "hello.bak"},
      {"hello.bak.c", "hello.bak.c", "hello.bak"},
      {"hello.c.bak", "hello.c.bak", "hello.bak"},
  };
  for (const auto& k : cases) {
    // Windows drops a trailing dot from a file name.
    if (unix_only() && std::string(k.args) == "x.") continue;
    SCOPED_TRACE(k.args);
    TempDir dir;
    fs::create_directory(dir / "sub.dir");
    write_file(dir / k.source, kRoad);
    auto r = run_in(dir.path(), k.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nl(kBanner));
    std::map<std::string, std::string> expected = {
        {"sub.dir", "<dir>"},
        {k.source, nl(road("    ", "        "))},
        {k.backup, kRoad},
    };
    EXPECT_EQ(snapshot(dir.path()), expected);
  }
}

// "hello.Bak" is not a backup name by its spelling; but where names that
// differ only in case are one file, its backup name "hello.bak" is the
// source itself, and making the backup would take the source away.
TEST(Cli, SourceNamedLikeItsBackupInAnotherCase) {
  const char* platform = std::getenv("ONDREL_TEST_PLATFORM");
  bool folds_case = platform && std::string(platform) == "windows";
  TempDir dir;
  write_file(dir / "hello.Bak", kRoad);
  auto r = run_in(dir.path(), "hello.Bak");
  if (folds_case) {
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.out, nl(kBanner + "Input file can not be a .bak file!\n"));
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"hello.Bak", kRoad}}));
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nl(kBanner));
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                        {"hello.Bak", nl(road("    ", "        "))},
                                        {"hello.bak", kRoad},
                                    }));
  }
}

TEST(Cli, IndentAndTabArguments) {
  struct Case {
    const char* args;
    std::string one, two;  // indentation of levels 1 and 2
  } cases[] = {
      {"", "    ", "        "}, {"6", "      ", "            "}, {"1", " ", "  "},
      {"t 4", "    ", "\t"},    {"4 -t", "    ", "\t"},          {"4 T", "    ", "        "},
      {"0 3", "   ", "      "}, {"-3", "   ", "      "},         {"4t x", "    ", "\t"},
      {"8 t", "\t", "\t\t"},    {"5 tab", "     ", "\t  "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args);
    TempDir dir;
    write_file(dir / "hello.c", kRoad);
    auto r = run_in(dir.path(), std::string("hello.c ") + k.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nl(kBanner));
    EXPECT_EQ(read_file(dir / "hello.c"), nl(road(k.one, k.two)));
  }
}

TEST(Cli, EdgesOfTheSource) {
  const std::string nul = "x = \0;\n"s;
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"last line without a line break", "f()\n{\nint x", "f()\n{\n    int x"},
      {"carriage returns dropped", "f()\r\n{\r\nx;\r\n}\r\n", "f()\n{\n    x;\n}\n"},
      {"bytes 255 and nul are content", "{\n\xff;\n" + nul + "}\n",
       "{\n    \xff;\n    " + nul + "}\n"},
      {"ctrl-z inside is content",
       "{\na\x1a"
       "b;\n}\n",
       "{\n    a\x1a"
       "b;\n}\n"},
      {"trailing ctrl-z run dropped", "{\nx;\n}\n\x1a\x1a", "{\n    x;\n}\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    write_file(dir / "hello.c", k.in);
    auto r = run_in(dir.path(), "hello.c");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, nl(kBanner));
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                        {"hello.c", nl(k.out)},
                                        {"hello.bak", k.in},
                                    }));
  }
}

TEST(Cli, LeftoverTempFileIsReplaced) {
  TempDir dir;
  write_file(dir / "hello.c", kRoad);
  write_file(dir / "QZ.$$$", std::string(100000, 'z'));
  auto r = run_in(dir.path(), "hello.c");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                      {"hello.c", nl(road("    ", "        "))},
                                      {"hello.bak", kRoad},
                                  }));
}

// hello.c and hello.cpp share one backup name: the second run's backup
// takes the place of the first's.
TEST(Cli, TwoSourcesWithOneBackupName) {
  TempDir dir;
  const std::string c = "int main()\n{\nreturn 0;\n}\n";
  write_file(dir / "hello.c", c);
  write_file(dir / "hello.cpp", kRoad);
  EXPECT_EQ(run_in(dir.path(), "hello.c").status, 0);
  EXPECT_EQ(read_file(dir / "hello.bak"), c);
  EXPECT_EQ(run_in(dir.path(), "hello.cpp 2").status, 0);
  EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                      {"hello.c", nl("int main()\n{\n    return 0;\n}\n")},
                                      {"hello.cpp", nl(road("  ", "    "))},
                                      {"hello.bak", kRoad},
                                  }));
}

TEST(Cli, FormattedFileKeepsThePermissionBits) {
  if (unix_only()) GTEST_SKIP() << "Unix permission bits";
  for (auto mode : {fs::perms(0644), fs::perms(0600), fs::perms(0755), fs::perms(0444),
                    fs::perms(0700) | fs::perms::set_gid}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    write_file(dir / "hello.c", kRoad);
    fs::permissions(dir / "hello.c", mode);
    auto r = run_in(dir.path(), "hello.c");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "hello.c"), road("    ", "        "));
    EXPECT_EQ(fs::status(dir / "hello.c").permissions(), mode);
    EXPECT_EQ(read_file(dir / "hello.bak"), kRoad);
    EXPECT_EQ(fs::status(dir / "hello.bak").permissions(), mode);
  }
}

}  // namespace
}  // namespace ondrel
