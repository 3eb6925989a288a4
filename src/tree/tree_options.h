// The command line of ondrel-tree.
#pragma once

#include <string>
#include <vector>

#include "engine/format.h"
#include "tree/ranges.h"

namespace ondrel::tree {

enum class Mode { in_place, check, diff };

// ondrel-tree's output: no blanks at line ends, each file's own line ends,
// literals of any length. --exact turns them off for ondrel's bytes.
inline Settings tree_settings() {
  Settings s;
  s.trim_blanks = true;
  s.own_line_ends = true;
  s.any_length = true;
  return s;
}

struct TreeOptions {
  Settings settings = tree_settings();
  bool null = false;  // --check names end in a NUL byte
  int jobs = 0;       // 0: the number of processors
  Mode mode = Mode::in_place;
  bool backup = true;
  // Each formatted text is compared token by token with its source before
  // anything is written or listed for it.
  bool verify = true;
  bool quiet = false;
  bool help = false, version = false;
  // Name endings that make a file in a walked directory taken, each with its ".".
  std::vector<std::string> exts = {".c",  ".h",   ".cc",  ".cpp",  ".cxx",
                                   ".hh", ".hpp", ".hxx", ".java", ".pc"};
  std::vector<std::string> paths;

  // Only some lines: given ones of one file, git's changes or a diff's.
  Ranges lines;
  bool changed = false;
  std::string rev = "HEAD";
  bool diff_input = false;
  std::string diff_file;  // "-" for standard input
  int strip = 1;
  int context = 3;         // lines of context in a diff
  std::string stdin_name;  // names standard input in messages
  bool from_stdin() const { return paths.size() == 1 && paths[0] == "-"; }
};

// Reads the arguments after the program name. On a usage error returns
// false with a one-line message in `error`.
bool parse_options(int argc, const char* const* argv, TreeOptions& options, std::string& error);

std::string tree_usage();
std::string tree_version();

}  // namespace ondrel::tree
