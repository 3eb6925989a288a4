// The formatter as a library: bytes in, re-indented bytes out.
#pragma once

#include <string>
#include <string_view>

#include "io/status.h"
#include "io/stream.h"

namespace ondrel {

struct Settings {
  int indent = 4;         // columns per level, 1 to 8
  bool use_tabs = false;  // write a tab for each full 8 columns
  bool crlf = false;      // write line ends as carriage return and line feed
};

struct Result {
  Status status = Status::ok;  // ok, too_long or write_failed
  std::string text;            // the formatted text (so far, on too_long)
  std::string report;          // what the run has to say on standard output
};

// Formats a whole text in memory.
Result format(std::string_view input, const Settings& settings = {});

// Formats from a source to a sink in one pass and constant memory. The
// report of a literal too long goes to `report`. On a read error the run
// ends as at the end of the input; the caller asks the source about it.
Status format_stream(Source& in, Sink& out, const Settings& settings, std::string& report,
                     bool* read_failed = nullptr);

class LineMarks;
// As format_stream(), telling `marks` of every line end written; the
// source must tell `marks` of each block it hands out.
Status format_marked(Source& in, Sink& out, const Settings& settings, LineMarks& marks,
                     std::string& report, bool* read_failed = nullptr);

}  // namespace ondrel
