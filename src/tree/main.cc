// The ondrel-tree program: formats every source under the paths it is
// given, with the layout of ondrel.
#include <cstdio>

#include "platform/listing.h"
#include "tree/tree.h"

int main(int argc, char** argv) {
  // The run's own files are named from the start: a group holds many.
  auto disk = ondrel::make_disk(false);
  auto lister = ondrel::make_lister();
  ondrel::tree::Console console;
  console.err_terminal = ondrel::is_terminal(stderr);
  console.out_terminal = ondrel::is_terminal(stdout) && ondrel::enable_colour(stdout);
  if (console.err_terminal) console.width = ondrel::terminal_width(stderr);
  int status = ondrel::tree::run_tree(
      argc, argv, *disk, [] { return ondrel::make_disk(false); }, *lister, console);
  std::fflush(stdout);
  return status;
}
