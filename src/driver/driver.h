// The program: command line, messages, the main loop over one file and the
// safe replacement of the source.
#pragma once

#include <string>

#include "io/status.h"
#include "platform/disk.h"

namespace ondrel {

// Runs the program with its argument vector. Everything it has to say goes
// to `out`, meant for standard output.
Status run(int argc, const char* const* argv, Disk& disk, std::string& out);

}  // namespace ondrel
