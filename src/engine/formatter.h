// The state of one formatting run and the handlers that act on it, one per
// character of the main loop. All of the formatter's state lives here.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/format.h"
#include "io/line_ends.h"
#include "io/line_out.h"
#include "io/reader.h"

namespace ondrel {

using KeywordList = std::span<const std::string_view>;

inline constexpr std::string_view w_if_[] = {"if"};
inline constexpr std::string_view w_else[] = {"else"};
inline constexpr std::string_view w_for[] = {"for"};
inline constexpr std::string_view w_ds[] = {"case", "default"};
inline constexpr std::string_view w_execsql[] = {"EXEC SQL"};
inline constexpr std::string_view w_sql_begin[] = {"BEGIN DECLARE"};
inline constexpr std::string_view w_sql_end[] = {"END DECLARE"};

// Stops a run at anything but a blank or tab.
inline constexpr Stops kNonBlank(" \t", true);

// A letter, digit or underscore: a character of a word or a number.
inline bool word_char(int ch) {
  return ch == '_' || (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z');
}

class Formatter;

// The formatter's whole state at a line start of the main loop, where no
// handler is under way and the piece is empty: every member that the
// layout reads, the tables trimmed of the zeros at their ends (a missing
// entry reads as 0). Two runs in equal states at the same place of the same
// input go on to write the same bytes.
//
// A run from a guessed state knows none of the if snapshots that it has
// not written itself: from the depth `holes` on (0 for such a run) they are
// holes, which match anything, and a run that reads one has guessed wrong.
// An else may read any snapshot of its depth: that of an if whose braces
// were open where the run began, or one left there by an earlier block of
// braces that has closed (an else with no if before it in its block). So no
// snapshot can be left out of the comparison as unread; a hole is read, if
// at all, where the run notices it.
// Nor does it know whether a "?" is open, which only the next ":" asks:
// `q_flg` is kUnknown until it meets one or the other.
struct LineState {
  // The members that are not tables come first, so many of them.
  static constexpr std::size_t kScalars = 18;
  std::vector<int> v;
  int holes = kNoHoles;
  static constexpr int kNoHoles = 1 << 30;
  static constexpr int kUnknown = -(1 << 30);
  bool operator==(const LineState&) const = default;
  // Whether a run in state `known` is where a run from a guess in this
  // state is: equal, but at the holes.
  bool matches(const LineState& known) const;
};

// Told of each line start of the main loop (see LineState).
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  virtual void line_start(Formatter& f) = 0;
};

class Formatter : public Reader, public LineOut {
 public:
  Formatter(Source& in, Sink& out, const Settings& settings);

  // Runs the main loop to the end of the input and writes what the line
  // buffer still holds.
  void run();
  // Tells `m` of every line end written and of where the reader stands.
  void mark_lines(LineMarks& m) {
    marks = &m;
    m.watch(&pos_);
  }

  void watch(LineWatch* w) { watch_ = w; }
  void save(LineState& s) const;
  // Takes the state `s`; where it has holes, the values this run has there
  // stay. With `guess`, all the if snapshots become holes, and so does the
  // open "?" unless `question_known`.
  void load(const LineState& s, bool guess = false, bool question_known = false);
  // A run from a guess read one of its holes: it is wrong from here on.
  bool guessed_wrong = false;
  // What a run from a guess that knows nothing of an open "?" takes for it
  // at its first ":" (then `q_taken` is set), or kUnknown: there it is
  // wrong. Its state at every line start before says nothing of it either,
  // so a run that takes the guess counts as begun from it.
  int q_guess = LineState::kUnknown;
  bool q_taken = false;
  // The next byte to read in the current block (null before the first);
  // and a move of the reading to another place, within a block that the
  // source handed out and still holds.
  const unsigned char* next_at() const { return pos_; }
  void resume_at(const unsigned char* pos, const unsigned char* end) {
    pos_ = pos;
    end_ = end;
  }

 private:
  // One character of the main loop, `c`, to its handler.
  void step();

  // Statements and blocks.
  void on_blank();
  void on_newline();
  void on_semi();
  void on_open_brace();
  void on_close_brace();
  void on_ordinary();
  // Control statements.
  void on_open_paren();
  void on_close_paren();
  void for_header();
  int get_string();
  bool header_comment();
  // Labels, literals and preprocessor lines.
  void on_colon();
  void on_question();
  void on_quote();
  void ordinary_literal();
  void text_block();
  bool raw_prefix(int q) const;
  bool digit_separator(int q) const;
  int raw_literal(bool checked);
  void append_crs() {
    for (int k = crs(); k > 0; --k) append('\r');
  }
  [[noreturn]] void literal_left_open(std::uint64_t at) { throw Abort{Status::open_literal, at}; }
  std::uint64_t quote_offset() const { return offset() > 0 ? offset() - 1 : 0; }
  void on_hash();
  void on_backslash();
  void on_slash();

  // Shared state operations.
  void gotif();
  void gotelse();
  void add_pending();
  // Indents held by an open brace survive the end of a statement. Inline,
  // as the next one: they come with every statement.
  void end_pending() {
    int& p = at(p_flg, level);
    if (p > 0 && at(ind, level) == 0) {
      tabs -= p;
      p = 0;
    }
  }
  void end_if() {
    if (if_lev > 0) {
      if (if_flg == 1) {
        --if_lev;
        if_flg = 0;
      } else {
        if_lev = 0;
      }
    }
  }

  // A keyword matches when it starts the piece, after blanks, and is not
  // the beginning of a longer lower-case word. Defined here, since most
  // tests fail at the first character and each keyword list is known where
  // it is used.
  int lookup(KeywordList list) {
    if (j <= 0) return 0;
    int i = first_nonblank();
    for (std::string_view kw : list) {
      int e = i + static_cast<int>(kw.size());
      if (e > j) continue;
      std::size_t k = 0;
      while (k < kw.size() && string[i + k] == kw[k]) ++k;
      if (k == kw.size() && (e == j || !lower(string[e]))) return 1;
    }
    return 0;
  }
  // As lookup(), with the piece upper-cased for the comparison.
  int lookdown(KeywordList list) {
    if (j < 1) return 0;
    int i = first_nonblank();
    for (std::string_view kw : list) {
      int e = i + static_cast<int>(kw.size());
      if (e > j) continue;
      std::size_t k = 0;
      while (k < kw.size() && upper(string[i + k]) == kw[k]) ++k;
      if (k == kw.size() && (e == j || !lower(string[e]))) return 1;
    }
    return 0;
  }
  static bool lower(char ch) { return ch >= 'a' && ch <= 'z'; }
  static char upper(char ch) { return lower(ch) ? static_cast<char>(ch - 'a' + 'A') : ch; }
  // Most tokens end their input line: the line end right after them is
  // taken here, inline; everything else goes through getnl_rest().
  int getnl() {
    if (ahead() == '\n') {
      take(1);
      return 1;
    }
    return getnl_rest();
  }
  int getnl_rest();

  // Comments.
  int comment(bool behind = false);
  int putcoms();
  void cpp_comment();
  void cpp_putcoms();

  // Embedded SQL.
  static int lookin(std::string_view text, std::string_view pattern);
  bool sql_at_line_end();
  void sql_statement();
  int sql_level(int blanks, int& deepest);
  void sql_cut(bool quoted, bool first_line, int blanks, int deepest);

  // Takes a run of at least two fresh bytes before the first of `stops`
  // (at most `most`) into the piece, as that many reads and appends would.
  // Returns its length, 0 when there is no such run.
  std::size_t take_run(const Stops& stops, std::size_t most = ~std::size_t{0}) {
    std::size_t n = run_ahead(stops);
    if (n > most) n = most;
    if (n < 2) return 0;
    append(run_data(), n, end_ - run_data());
    take(n);
    return n;
  }

  // A piece that grows past this is written early where that writes the
  // same bytes, so that memory stays bounded.
  static constexpr int kEarly = 64 * 1024;

  // Table entries that grow on first use.
  static int& at(std::vector<int>& v, int i) {
    if (i >= static_cast<int>(v.size())) v.resize(i + 16, 0);
    return v[i];
  }
  static int get(const std::vector<int>& v, int i) {
    return i < static_cast<int>(v.size()) ? v[i] : 0;
  }

  // What the settings ask beyond the described layout.
  bool trim_blanks;  // blanks right before a line end are absent
  bool data_crs;     // carriage returns inside data are data
  bool any_length;   // literals of any length; one left open fails

  int c = 0;
  int cc = 0;
  int ct = 0;
  int e_flg = 0;
  int q_flg = 0;
  int paren = 0;
  int c_level = 0;
  int level = 0;
  int if_lev = 0;
  int if_flg = -1;
  int l_char = 0;
  int sql_declare = 0;

  // Pending single-statement indents, by frame.
  std::vector<int> p_flg, ind, s_level;
  // If state saved by each brace, by brace depth.
  std::vector<int> s_if_lev, s_if_flg;
  // If snapshots, by brace depth, then by if index.
  struct Snapshot {
    int tabs = 0, p_flg = 0, ind = 0;
  };
  std::vector<std::vector<Snapshot>> snaps;
  // Of a run from a guessed state: the depth from which snaps are holes (0).
  static constexpr Snapshot kHole{-(1 << 30), 0, 0};
  int holes = LineState::kNoHoles;

  // The column table of the SQL statement being laid out.
  std::vector<int> cols;
  int top = 0, bot = 0, base = 0;

  LineWatch* watch_ = nullptr;
};

// Runs `f` to the end of its input, as format_stream() does.
Status finish_run(Formatter& f, std::string& report, bool* read_failed,
                  std::uint64_t* literal_at = nullptr);

// Runs `run(in, out)`, where the settings ask for the file's own line ends,
// between the two stages that give them: one watches how the input's first
// line ends, the other writes every line end of the output so.
template <class Run>
Status with_own_line_ends(Source& in, Sink& out, const Settings& settings, Run run) {
  if (!settings.own_line_ends) return run(in, out);
  FirstLineEnd first(in);
  OwnLineEnds ends(out, first, settings.crlf);
  Status status = run(static_cast<Source&>(first), static_cast<Sink&>(ends));
  if (status == Status::ok && !ends.finish()) status = Status::write_failed;
  return status;
}

}  // namespace ondrel
