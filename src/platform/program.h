// Running another program (git) and reading what it prints, and the
// standard streams in binary mode: what the tree program needs besides
// files and directories.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ondrel {

// Whether a program of that name is on PATH.
bool on_path(const std::string& name);

// Runs args[0] from PATH with the other arguments, each passed as it is,
// and collects its standard output; its standard error is dropped. False
// when it could not be started; `status` is its exit status otherwise.
bool run_program(const std::vector<std::string>& args, std::string& out, int& status);

// Makes a standard stream pass bytes unchanged (no CR added or dropped on
// Windows; nothing to do elsewhere).
void binary_mode(std::FILE* stream);

}  // namespace ondrel
