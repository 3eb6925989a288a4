// Reading a unified diff for the lines to format: the added and changed
// lines of each file's new side, by the new side's numbers.
#include "tree/diff_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel::tree {
namespace {

// The files and their lines as "name:4-5,12 other:1-3", or "error: ...".
std::string read(const std::string& diff, int strip) {
  // Both are filled by the parser: the ranges on success, the reason on failure.
  std::vector<FileRanges> files;
  std::string why;
  // A refused diff shows only its reason; ranges gathered before the bad line are not printed, so
  // a case can't tell whether there were any.
  if (!parse_unified(diff, strip, files, why)) return "error: " + why;
  std::string s;
  // The files are printed in the order the parser lists them, unsorted, so that order is part of
  // what a case expects.
  for (FileRanges& f : files) {
    if (!s.empty()) s += " ";
    s += f.path + ":";
    bool first = true;
    for (const LineRange& r : f.ranges.list()) {
      if (!first) s += ",";
      first = false;
      s += std::to_string(r.first);
      // A range of one line has first equal to last and prints as a single number: 12, not 12-12.
      if (r.last > r.first) s += "-" + std::to_string(r.last);
    }
  }
  return s;
}

TEST(DiffInput, TheAddedLinesOfTheNewSide) {
  struct Case {
    const char* name;
    std::string diff;
    // How many leading parts of the name are dropped: 2 turns new/src/y.c into y.c.
    int strip;
    // Empty when no file may be listed at all: a file listed without ranges would still print its
    // name and a colon, and fail the case.
    const char* expected;
  };
  const Case cases[] = {
      {"git, no context",
       "diff --git a/x.c b/x.c\nindex 1..2 100644\n--- a/x.c\n+++ b/x.c\n@@ -3,0 +4,2 @@ f\n+a\n"
       "+b\n@@ -10 +12 @@\n-c\n+C\n",
       1, "x.c:4-5,12"},
      {"context lines, as svn writes them",
       "Index: x.c\n===\n--- x.c\t(revision 1)\n+++ x.c\t(working copy)\n@@ -1,5 +1,6 @@\n a\n-b\n"
       "+B\n+C\n c\n d\n e\n",
       0, "x.c:2-3"},
      {"only removed lines", "--- a/x.c\n+++ b/x.c\n@@ -3,2 +2,0 @@\n-x\n-y\n", 1, ""},
      {"a deleted file", "--- a/x.c\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n", 1, ""},
      {"a new file", "--- /dev/null\n+++ b/new.c\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n", 1, "new.c:1-3"},
      {"a date after the name, two parts stripped",
       "--- old/src/y.c\t2024-01-01 10:00:00\n+++ new/src/y.c\t2024-01-02 10:00:00\n@@ -1 +1 @@\n"
       "-a\n+b\n",
       2, "y.c:1"},
      {"too few parts to strip", "--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n", 3, ""},
      {"no line end at the end of a side",
       "--- a/x.c\n+++ b/x.c\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n", 1,
       "x.c:2"},
      {"carriage returns", "--- a/x.c\r\n+++ b/x.c\r\n@@ -2 +2,2 @@\r\n-a\r\n+b\r\n+c\r\n", 1,
       "x.c:2-3"},
      {"a quoted name", "--- \"a/a b.c\"\n+++ \"b/a b.c\"\n@@ -1 +1 @@\n-a\n+b\n", 1, "a b.c:1"},
      {"one file twice",
       "--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n--- a/y.c\n+++ b/y.c\n@@ -1 +1 @@\n-a\n+b\n"
       "--- a/x.c\n+++ b/x.c\n@@ -9 +9 @@\n-a\n+b\n",
       1, "x.c:1,9 y.c:1"},
      {"git's C quoting: a tab and bytes in octal",
       "--- \"a/t\\tx.c\"\n+++ \"b/t\\tx\\303\\251.c\"\n@@ -1 +1 @@\n-a\n+b\n", 1,
       "t\tx\xc3\xa9.c:1"},
      {"a quoting git never writes", "--- a/x.c\n+++ \"b/\\q.c\"\n@@ -1 +1 @@\n-a\n+b\n", 1,
       "error: line 2 of the diff quotes a name as git never does"},
      {"one file by two spellings",
       "--- a/v.c\n+++ b/v.c\n@@ -2 +2 @@\n-a\n+b\n--- a/v.c\n+++ b/./v.c\n@@ -3 +3 @@\n-a\n+b\n"
       "--- a/s/w.c\n+++ b/s//w.c\n@@ -1 +1 @@\n-a\n+b\n",
       1, "v.c:2-3 s/w.c:1"},
      {"a name that climbs out of the tree",
       "--- a/x.c\n+++ b/../out/victim.c\n@@ -1 +1 @@\n-a\n+b\n", 1,
       "error: line 2 of the diff names a file outside the tree: ../out/victim.c"},
      {"a name inside that climbs out", "--- a/x.c\n+++ b/src/../../x.c\n@@ -1 +1 @@\n-a\n+b\n", 1,
       "error: line 2 of the diff names a file outside the tree: src/../../x.c"},
      {"an absolute name", "--- /tmp/o/v.c\n+++ /tmp/o/v.c\n@@ -1 +1 @@\n-a\n+b\n", 0,
       "error: line 2 of the diff names a file outside the tree: /tmp/o/v.c"},
      {"a drive", "--- a/x.c\n+++ C:\\w\\x.c\n@@ -1 +1 @@\n-a\n+b\n", 0,
       "error: line 2 of the diff names a file outside the tree: C:\\w\\x.c"},
      {"a hunk head that does not read", "--- a/x.c\n+++ b/x.c\n@@ -a +b @@\n", 1,
       "error: line 3 of the diff is not a hunk head"},
      {"a hunk that ends early", "--- a/x.c\n+++ b/x.c\n@@ -1,3 +1,3 @@\n a\nX\n", 1,
       "error: line 5 of the diff ends its hunk early"},
  };
  for (const Case& c : cases) {
    // All cases share one check, so the trace tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.diff, c.strip), c.expected);
  }
}

}  // namespace
}  // namespace ondrel::tree
