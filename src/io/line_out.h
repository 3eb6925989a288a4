// The line buffer and the indented output: handlers collect the text of an
// output line in `string` and flush it; a flush that begins an output line
// writes the computed indentation first.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/line_marks.h"
#include "io/status.h"
#include "io/stream.h"

namespace ondrel {

// The one way the engine stops early: a literal too long, or output that
// cannot be written.
struct Abort {
  Status status;
};

class LineOut {
 public:
  LineOut(Sink& sink, int indent_width, bool tabs_on, bool crlf);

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
    if (ch == '\n' && crlf_) return put_crlf(&ch, 1);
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
    if (crlf_ || marks || n > 64 || n > kOutSize - out_n_ || string.size() - j < 16) return put(text, n);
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

  // Hands everything written so far to the sink.
  void flush_out();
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

  Sink& sink_;
  bool crlf_;
  std::unique_ptr<char[]> out_;
  std::size_t out_n_ = 0;
  int lead_ = 0;  // positions below it are known to be blanks
  std::string report_;
};

}  // namespace ondrel
