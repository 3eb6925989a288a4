// The line buffer and the indented output: handlers collect the text of an
// output line in `string` and flush it; a flush that begins an output line
// writes the computed indentation first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/line_marks.h"
#include "io/status.h"
#include "io/stream.h"

namespace ondrel {

// The one way the engine stops early: a literal too long or left open, or
// output that cannot be written.
struct Abort {
  Status status;
  std::uint64_t at = 0;  // for a literal left open: the offset of its opening quote
};

class LineOut {
 public:
  // With `trim`, no blank or tab is written right before a line end, but
  // where the formatter says that the piece is data (keep_data()).
  LineOut(Sink& sink, int indent_width, bool tabs_on, bool crlf, bool trim = false);

  void append(int ch) {
    if (j == static_cast<int>(string.size())) grow();
    string[j++] = static_cast<char>(ch);
  }
  void append(const unsigned char* text, std::size_t n) {
    while (string.size() - static_cast<std::size_t>(j) < n) grow();
    std::memcpy(string.data() + j, text, n);
    j += static_cast<int>(n);
  }
  // As append(text, n), where `readable` bytes from `text` on may be read.
  // A short run is copied sixteen bytes at a time when that stays inside
  // both buffers: what is copied past its end is overwritten next.
  void append(const unsigned char* text, std::size_t n, std::size_t readable) {
    std::size_t room = string.size() - static_cast<std::size_t>(j);
    if (n > 64 || readable < n + 15 || room < n + 15) return append(text, n);
    char* d = string.data() + j;
    for (std::size_t k = 0; k < n; k += 16) std::memcpy(d + k, text + k, 16);
    j += static_cast<int>(n);
  }
  // Drops the end of the piece from position n on.
  void truncate(int n) {
    j = n;
    if (lead_ > n) lead_ = n;
  }
  // The piece up to here is data (a literal's further lines, a raw string,
  // a text block): its blanks before a line end stand as they are.
  void keep_data() {
    if (trim_) keep_ = j;
  }
  // A line end is appended next in the middle of a piece: the blanks and
  // tabs before it go, where the output drops them.
  void blanks_end_line() {
    if (!trim_) return;
    int k = j;
    const int keep = keep_ < j ? keep_ : j;
    while (k > keep && (string[k - 1] == ' ' || string[k - 1] == '\t')) --k;
    truncate(k);
  }
  // Position of the first character of the piece that is not a blank, or j.
  int first_nonblank() {
    while (lead_ < j && string[lead_] == ' ') ++lead_;
    return lead_;
  }

  void put(const char* text, std::size_t n) {
    if (marks) marks->text(text, n);
    if (crlf_) return put_crlf(text, n);
    if (n > kOutSize - out_n_) return put_big(text, n);
    std::memcpy(out_.get() + out_n_, text, n);
    out_n_ += n;
  }
  void put(char ch) {
    if (ch == '\n' && marks) marks->line_break();
    // A line end after no blank is written as any other byte, where no
    // text-mode line ends are asked for.
    if (ch == '\n' && special_ &&
        (crlf_ || (out_n_ > floor_ && blank(out_[out_n_ - 1])) || out_n_ == kOutSize)) {
      return put_line_end();
    }
    if (out_n_ == kOutSize) flush_out();
    out_[out_n_++] = ch;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  // Writes the piece from position `from` on. Most pieces are short: they
  // are copied sixteen bytes at a time, which may read past the piece into
  // the rest of the line buffer and write past it into what is written next
  // or into the slack behind the output buffer.
  void put_piece(int from) {
    const char* text = string.data() + from;
    std::size_t n = static_cast<std::size_t>(j - from);
    if (special_ || marks || n > 64 || n > kOutSize - out_n_ || string.size() - j < 16) {
      // Where blanks at line ends are dropped, a short piece that neither
      // ends its line nor holds data is copied as any other.
      if (crlf_ || marks || n == 0 || n > 64 || n > kOutSize - out_n_ || string.size() - j < 16 ||
          keep_ != 0 || (text[n - 1] == '\n' && (n == 1 || blank(text[n - 2])))) {
        return put_piece_slow(from);
      }
    }
    char* d = out_.get() + out_n_;
    for (std::size_t k = 0; k < n; k += 16) std::memcpy(d + k, text + k, 16);
    out_n_ += n;
  }

  // Writes the piece, behind the indentation when it begins an output line.
  // Inline for the many calls that find nothing to write (the second flush
  // of a ";" or brace handler, the flush of an empty line).
  int indent_puts() {
    if (j > 0) return write_piece();
    if (s_flg) {
      s_flg = 0;
      a_flg = 0;
    }
    return 0;
  }
  // A level below the outermost (more closing than opening braces) counts
  // as the outermost from here on, whether or not indentation is written.
  void floor_tabs() {
    if (tabs < 0) tabs = 0;
  }
  // Writes the indentation of the current level. Inline: it comes with
  // nearly every output line.
  int p_tabs() {
    floor_tabs();
    long width = static_cast<long>(tabs) * indent;
    long n = use_tabs ? width / 8 : 0;
    width -= 8 * n;
    // Indentation holds no line end, so text mode changes nothing in it and
    // it goes into the output buffer in one piece.
    std::size_t total = static_cast<std::size_t>(n + width);
    if (total > kOutSize - out_n_) {
      p_tabs_slow(n, width);
      return 0;
    }
    // Most indentation is short: it is stored sixteen bytes at a time, which
    // costs less than two calls of memset. What is stored past its end lies
    // in the slack behind the buffer or is overwritten next.
    static constexpr char kTabs16[17] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    static constexpr char kBlanks16[17] = "                ";
    char* d = out_.get() + out_n_;
    for (long k = 0; k < n; k += 16) std::memcpy(d + k, kTabs16, 16);
    d += n;
    for (long k = 0; k < width; k += 16) std::memcpy(d + k, kBlanks16, 16);
    out_n_ += total;
    return 0;
  }
  int ck_MAXLEN();
  // Reports the piece as a literal too long.
  void overflow_report();

  // Hands everything written so far to the sink; with `trim`, blanks at the
  // end wait for what follows them.
  void flush_out();
  // The end of the output: blanks at its end go too, with `trim`.
  void end_out() {
    if (trim_) retract();
    flush_out();
  }
  // Whether a flush now would write all that was written, and the next
  // piece would be trimmed as on a fresh output: where blanks at line ends
  // are dropped, blanks that wait for what follows them, or data that a
  // later line end may not take back, tie the output to what comes next.
  bool settled() const {
    return !trim_ || (keep_ == 0 && (out_n_ <= floor_ || !blank(out_[out_n_ - 1])));
  }
  // What ck_MAXLEN() reported, for the caller to show on standard output.
  const std::string& report() const { return report_; }

  std::vector<char> string;
  int j = 0;
  int tabs = 0;
  int indent = 4;
  int use_tabs = 0;
  int s_flg = 1;
  int a_flg = 0;
  // Told of every line end written, for a caller that wants the line map.
  LineMarks* marks = nullptr;

 private:
  static constexpr std::size_t kOutSize = 64 * 1024;
  // Room behind the output buffer for the stores of p_tabs() that reach
  // past the indentation.
  static constexpr std::size_t kSlack = 16;
  void grow();
  int write_piece();
  void p_tabs_slow(long n, long width);
  void put_big(const char* text, std::size_t n);
  void put_crlf(const char* text, std::size_t n);
  void put_run(char ch, long n);
  static bool blank(char ch) { return ch == ' ' || ch == '\t'; }
  // Drops the blanks and tabs written last, down to what must stay.
  void retract() {
    while (out_n_ > floor_ && (out_[out_n_ - 1] == ' ' || out_[out_n_ - 1] == '\t')) --out_n_;
  }
  void trim_piece(int from);
  void put_piece_slow(int from);
  void put_line_end();
  // The data of the piece just written ends `tail` bytes before the end of
  // the output buffer.
  void keep_written(std::size_t tail) { floor_ = out_n_ > tail ? out_n_ - tail : 0; }
  // Hands all of the output buffer to the sink, blanks at its end included.
  void spill();

  Sink& sink_;
  bool crlf_;
  bool trim_;
  bool special_;           // crlf_ or trim_: the writes take the slower way
  int keep_ = 0;           // the piece below it is data (reset as it is written)
  std::size_t floor_ = 0;  // the output buffer below it stays as it is
  std::unique_ptr<char[]> out_;
  std::size_t out_n_ = 0;
  int lead_ = 0;  // positions below it are known to be blanks
  std::string report_;
};

}  // namespace ondrel
