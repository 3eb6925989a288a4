// Exit statuses of the program; each names one outcome. The formatting
// layers report theirs (ok, too_long, open_literal, write_failed) in the
// same type, so it lives with the lowest of them.
#pragma once

namespace ondrel {

enum class Status : int {
  ok = 0,
  usage = 1,
  indent_range = 10,
  bak_input = 20,
  not_found = 21,
  no_temp = 22,
  no_lock = 23,
  temp_input = 24,
  read_failed = 25,
  write_failed = 30,
  save_failed = 31,
  backup_failed = 32,
  replace_failed = 33,
  mode_failed = 34,
  too_long = 90,
  // A literal in code still open at a bare line end, or never closed, with
  // literals of any length (ondrel-tree's default; never ondrel's).
  open_literal = 91,
};

}  // namespace ondrel
