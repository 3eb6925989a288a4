// The formatter as a library: bytes in, re-indented bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/status.h"
#include "io/stream.h"

namespace ondrel {

struct Settings {
  int indent = 4;         // columns per level, 1 to 8
  bool use_tabs = false;  // write a tab for each full 8 columns
  bool crlf = false;      // the platform writes line ends as carriage return and line feed

  // The output beyond the described bytes; all off, the output is ondrel's.
  // No blank or tab at a line end outside data, and none read there by the
  // layout, so that the output formats to itself.
  bool trim_blanks = false;
  // Each file's own line ends (its first line end decides; one with none is
  // written as the platform writes), and carriage returns inside data kept.
  bool own_line_ends = false;
  // Literals of any length; a literal in code still open at a bare line
  // end, or never closed, fails the file with open_literal.
  bool any_length = false;
};

struct Result {
  Status status = Status::ok;    // ok, too_long, open_literal or write_failed
  std::string text;              // the formatted text (so far, on too_long)
  std::string report;            // what the run has to say on standard output
  std::uint64_t literal_at = 0;  // on open_literal: the byte offset of its opening quote
};

// Formats a whole text in memory.
Result format(std::string_view input, const Settings& settings = {});

// Formats from a source to a sink in one pass and constant memory. The
// report of a literal too long goes to `report`. On a read error the run
// ends as at the end of the input; the caller asks the source about it. On
// open_literal, `literal_at` gets the byte offset of the literal's opening
// quote.
Status format_stream(Source& in, Sink& out, const Settings& settings, std::string& report,
                     bool* read_failed = nullptr, std::uint64_t* literal_at = nullptr);

// The line, counted from 1, of the byte at `offset` of a text.
std::uint64_t line_of(std::string_view text, std::uint64_t offset);

class LineMarks;
// As format_stream(), telling `marks` of every line end written; the
// source must tell `marks` of each block it hands out.
Status format_marked(Source& in, Sink& out, const Settings& settings, LineMarks& marks,
                     std::string& report, bool* read_failed = nullptr,
                     std::uint64_t* literal_at = nullptr);

// Threads of the caller's that a run on several threads may borrow for
// its chunks, instead of starting its own: a program with a pool of its
// own lends the ones that are idle.
class Helpers {
 public:
  virtual ~Helpers() = default;
  // Runs `task` soon on a thread that is idle now, and says so; false when
  // none is. The task ends once the run no longer needs it.
  virtual bool lend(std::function<void()> task) = 0;
};

// How a large input may be formatted on several threads, with the same
// output as one pass.
struct Parallel {
  int threads = 1;                 // 1: one pass on the caller's thread
  std::size_t chunk = 192 * 1024;  // bytes of input per chunk, cut at line starts
  // Where the threads after the caller's come from: threads of its own
  // when null, otherwise as many of the helpers as are idle, asked again
  // as each chunk is cut.
  Helpers* helpers = nullptr;
};

// What a run on several threads did: its chunks after the first, and those
// of them whose output from a guessed start was not taken from their first
// line on (formatted again, in part or in whole, by the run in order).
struct ParallelCount {
  std::size_t chunks = 0;
  std::size_t again = 0;
  std::size_t bytes = 0;  // of those chunks
  std::size_t own = 0;    // of those bytes, formatted by the run in order
};

// As format_stream(), with up to `parallel.threads` threads. The memory it
// holds is bounded by threads + threads / 4 + 1 times (threads + 1 with
// `helpers`) a chunk and the outputs of its two runs from guessed states,
// capped at twice the chunk and 64 KiB, and at twice the chunk (a run whose
// output reaches its cap stops, and the run in order formats the rest of
// the chunk itself). An input whose blocks last is read where it lies. On open_literal,
// `literal_at` gets the byte offset of the literal's opening quote, as in one pass.
Status format_stream(Source& in, Sink& out, const Settings& settings, std::string& report,
                     bool* read_failed, const Parallel& parallel, ParallelCount* count = nullptr,
                     std::uint64_t* literal_at = nullptr);

}  // namespace ondrel
