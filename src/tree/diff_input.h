// The lines to format, from a unified diff (any version control system's,
// with or without context lines) or from git.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tree/ranges.h"

namespace ondrel::tree {

struct FileRanges {
  std::string path;
  Ranges ranges;  // empty with `whole`
  bool whole = false;
};

// The added and changed lines of the new side of each file of `diff`, its
// name with `strip` leading parts taken off as patch -p does. A file that
// the diff deletes, or whose hunks only remove lines, gives no entry.
// False, with `why`, when a hunk does not read as one.
bool parse_unified(std::string_view diff, int strip, std::vector<FileRanges>& files,
                   std::string& why);

// The lines that differ between the work tree and `rev`, as `git diff -U0`
// reports them, in the files under `paths`, and the untracked files there
// that are not ignored, taken whole; paths relative to the current
// directory. False with a one-line cause: git missing, not a work tree, no
// such revision.
bool git_changes(const std::string& rev, const std::vector<std::string>& paths,
                 std::vector<FileRanges>& files, std::string& why);

}  // namespace ondrel::tree
