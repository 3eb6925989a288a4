// The main loop, and the library's entry points.
#include "engine/formatter.h"

namespace ondrel {

Formatter::Formatter(Source& in, Sink& out, const Settings& settings)
    : Reader(in), LineOut(out, settings.indent, settings.use_tabs, settings.crlf),
      p_flg(16), ind(16), s_level(16), s_if_lev(16), s_if_flg(16), cols(32) {}

void Formatter::run() {
  while ((c = getchr()) != kEnd) step();
  indent_puts();  // a last line without a line end
  flush_out();
}

void Formatter::step() {
  switch (c) {
    case ' ':
    case '\t': return on_blank();
    case '\n': return on_newline();
    case ';': return on_semi();
    case '{': return on_open_brace();
    case '}': return on_close_brace();
    case '(': return on_open_paren();
    case ')': return on_close_paren();
    case ':': return on_colon();
    case '?': return on_question();
    case '"':
    case '\'': return on_quote();
    case '#': return on_hash();
    case '\\': return on_backslash();
    case '/': return on_slash();
    default: return on_ordinary();
  }
}

Status format_stream(Source& in, Sink& out, const Settings& settings, std::string& report,
                     bool* read_failed) {
  Formatter f(in, out, settings);
  Status status = Status::ok;
  try {
    f.run();
  } catch (const Abort& abort) {
    status = abort.status;
    if (status == Status::too_long) {
      report = f.report();
      try {
        f.flush_out();  // what was formatted so far stays in the output
      } catch (const Abort&) {
      }
    }
  }
  if (read_failed) *read_failed = f.read_failed();
  return status;
}

Result format(std::string_view input, const Settings& settings) {
  Result result;
  MemorySource in(input);
  StringSink out(result.text);
  result.status = format_stream(in, out, settings, result.report);
  return result;
}

}  // namespace ondrel
