// The main loop, and the library's entry points.
#include "engine/formatter.h"

namespace ondrel {

Formatter::Formatter(Source& in, Sink& out, const Settings& settings)
    : Reader(in),
      // With the file's own line ends the formatter writes bare line feeds,
      // and a stage after it writes them as the file has them.
      LineOut(out, settings.indent, settings.use_tabs, settings.crlf && !settings.own_line_ends,
              settings.trim_blanks),
      trim_blanks(settings.trim_blanks),
      data_crs(settings.own_line_ends),
      any_length(settings.any_length),
      p_flg(16),
      ind(16),
      s_level(16),
      s_if_lev(16),
      s_if_flg(16),
      cols(32) {}

// The characters that step() hands to a handler of their own; every other
// byte goes to on_ordinary().
constexpr Stops kHandled(" \t\n;{}()?:\"'#\\/");
// The same without blank and tab, for a piece whose start is settled.
constexpr Stops kInLine("\n;{}()?:\"'#\\/");

void Formatter::run() {
  // Ordinary characters only collect in the piece, and the last one other
  // than "," is remembered: a run of them in the current block is taken at
  // once, just as on_ordinary() would take it character by character.
  auto ordinary_run = [this] {
    std::size_t n = run_ahead(kHandled);
    if (n >= 2) {
      const unsigned char* run = run_data();
      append(run, n, end_ - run);
      std::size_t k = n;
      while (k > 0 && run[k - 1] == ',') --k;
      if (k > 0) l_char = run[k - 1];
      c = run[n - 1];
      take(n);
    }
    // A blank or tab inside a line is only appended once the start of the
    // piece can no longer become "else" or "EXEC SQL": it begins with
    // another letter than "e", or it has grown too long and is neither. What
    // on_blank() tests there can no longer change, so blanks and ordinary
    // characters are then taken together.
    if (pos_ == end_ || (*pos_ != ' ' && *pos_ != '\t') || j == 0) return;
    int i = first_nonblank();
    if (i == j) return;
    if (string[i] == 'e' || string[i] == 'E') {
      if (j - i < 9 || lookup(w_else) || lookdown(w_execsql)) return;
    }
    n = run_ahead(kInLine);
    if (n < 2) return;
    const unsigned char* run = run_data();
    append(run, n, end_ - run);
    std::size_t k = n;
    while (k > 0 && (run[k - 1] == ',' || run[k - 1] == ' ' || run[k - 1] == '\t')) --k;
    if (k > 0) l_char = run[k - 1];
    c = run[n - 1];
    take(n);
  };
  // The blanks and tabs that indent an input line are dropped by on_blank()
  // one by one, with nothing else to show for them than an empty piece that
  // begins no EXEC SQL.
  auto leading_blanks = [this] {
    if (!s_flg || j != 0) return;
    std::size_t n = run_ahead(kNonBlank);
    if (n < 2) return;
    c = run_data()[n - 1];
    take_blanks(n);
  };
  for (;;) {
    if (watch_ && last_char == '\n' && j == 0 && fresh()) watch_->line_start(*this);
    leading_blanks();
    ordinary_run();
    if ((c = getchr()) == kEnd) break;
    step();
  }
  indent_puts();  // a last line without a line end
  end_out();
}

void Formatter::step() {
  switch (c) {
    case ' ':
    case '\t':
      return on_blank();
    case '\n':
      return on_newline();
    case ';':
      return on_semi();
    case '{':
      return on_open_brace();
    case '}':
      return on_close_brace();
    case '(':
      return on_open_paren();
    case ')':
      return on_close_paren();
    case ':':
      return on_colon();
    case '?':
      return on_question();
    case '"':
    case '\'':
      return on_quote();
    case '#':
      return on_hash();
    case '\\':
      return on_backslash();
    case '/':
      return on_slash();
    default:
      return on_ordinary();
  }
}

Status finish_run(Formatter& f, std::string& report, bool* read_failed, std::uint64_t* literal_at) {
  Status status = Status::ok;
  try {
    f.run();
  } catch (const Abort& abort) {
    status = abort.status;
    if (literal_at) *literal_at = abort.at;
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

namespace {

Status run_formatter(Source& in, Sink& out, const Settings& settings, LineMarks* marks,
                     std::string& report, bool* read_failed, std::uint64_t* literal_at) {
  return with_own_line_ends(in, out, settings, [&](Source& from, Sink& to) {
    Formatter f(from, to, settings);
    if (marks) f.mark_lines(*marks);
    return finish_run(f, report, read_failed, literal_at);
  });
}

}  // namespace

Status format_stream(Source& in, Sink& out, const Settings& settings, std::string& report,
                     bool* read_failed, std::uint64_t* literal_at) {
  return run_formatter(in, out, settings, nullptr, report, read_failed, literal_at);
}

Status format_marked(Source& in, Sink& out, const Settings& settings, LineMarks& marks,
                     std::string& report, bool* read_failed, std::uint64_t* literal_at) {
  return run_formatter(in, out, settings, &marks, report, read_failed, literal_at);
}

Result format(std::string_view input, const Settings& settings) {
  Result result;
  MemorySource in(input);
  StringSink out(result.text);
  result.status = format_stream(in, out, settings, result.report, nullptr, &result.literal_at);
  return result;
}

std::uint64_t line_of(std::string_view text, std::uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  std::uint64_t line = 1;
  for (std::size_t k = 0; k < offset; ++k) line += text[k] == '\n';
  return line;
}

}  // namespace ondrel
