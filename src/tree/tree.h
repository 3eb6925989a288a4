// ondrel-tree: formats every source under the paths it is given, in one
// process, with the layout of ondrel.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "io/stream.h"
#include "platform/disk.h"
#include "platform/listing.h"

namespace ondrel::tree {

enum Exit : int { all_well = 0, changes_found = 1, some_failed = 2, usage_error = 64 };

// Where the run writes, and what those streams are.
struct Console {
  std::FILE* in = stdin;  // the text of a lone "-" PATH, or a diff
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool err_terminal = false;  // the progress line goes there
  bool out_terminal = false;  // a diff there is coloured
  int width = 80;             // columns of the terminal behind `err`
};

// A platform layer for each further thread; the calling thread uses the
// one given to run_tree. A run with one job starts no thread.
using DiskMaker = std::function<std::unique_ptr<Disk>()>;

// For tests only: a stage between the formatter and the rest of a file's
// way, which may change the formatted text. The program passes none.
using Tamper = std::function<std::unique_ptr<Sink>(Sink& next)>;

int run_tree(int argc, const char* const* argv, Disk& disk, const DiskMaker& more, Lister& lister,
             const Console& console, const Tamper& tamper = nullptr);

}  // namespace ondrel::tree
