// Flushing the line buffer with its indentation, and the output buffer.
#include "io/line_out.h"

#include <algorithm>

namespace ondrel {

LineOut::LineOut(Sink& sink, int indent_width, bool tabs_on, bool crlf, bool trim)
    : string(256),
      indent(indent_width),
      use_tabs(tabs_on ? 1 : 0),
      sink_(sink),
      crlf_(crlf),
      trim_(trim),
      special_(crlf || trim),
      out_(new char[kOutSize + kSlack]) {}

void LineOut::grow() { string.resize(string.size() * 2); }

// indent_puts() with a piece to write.
int LineOut::write_piece() {
  if (s_flg) {
    // A continuation line sits one level deeper, for this line only; not at
    // the outermost level and never for a brace.
    bool more = tabs > 0 && string[0] != '{' && a_flg == 1;
    if (more) ++tabs;
    p_tabs();
    if (more) --tabs;
    s_flg = 0;
    a_flg = 0;
  }
  put_piece(0);
  truncate(0);
  return 0;
}

// The piece from `from` on ends in a line end: the blanks before it go, and
// when nothing else of the line is in the piece, those written before it.
void LineOut::trim_piece(int from) {
  int k = j - 1;
  int low = keep_ > from ? keep_ : from;
  while (k > low && (string[k - 1] == ' ' || string[k - 1] == '\t')) --k;
  if (k == j - 1) {
    if (k == from && keep_ <= from) retract();
    return;
  }
  string[k] = '\n';
  truncate(k + 1);
  if (k == from && keep_ <= from) retract();
}

// put_piece() for long pieces, text-mode line ends, and where blanks at
// line ends are dropped: a piece that ends its line loses those before the
// line end, and the data in it stays above what later line ends may take
// back.
void LineOut::put_piece_slow(int from) {
  if (keep_ > j) keep_ = j;
  if (trim_ && j > from && string[j - 1] == '\n') trim_piece(from);
  const char* text = string.data() + from;
  std::size_t n = static_cast<std::size_t>(j - from);
  if (crlf_ || marks || n > 64 || n > kOutSize - out_n_ || string.size() - j < 16) {
    put(text, n);
  } else {
    // Copied as put_piece() copies a short piece.
    char* d = out_.get() + out_n_;
    for (std::size_t k = 0; k < n; k += 16) std::memcpy(d + k, text + k, 16);
    out_n_ += n;
  }
  if (keep_ > from) keep_written(static_cast<std::size_t>(j - keep_));
  keep_ = 0;  // the piece is emptied next
}

void LineOut::put_line_end() {
  if (trim_) retract();
  if (crlf_) {
    char nl = '\n';
    return put_crlf(&nl, 1);
  }
  if (out_n_ == kOutSize) flush_out();
  out_[out_n_++] = '\n';
}

void LineOut::p_tabs_slow(long n, long width) {
  put_run('\t', n);
  put_run(' ', width);
}

int LineOut::ck_MAXLEN() {
  if (j <= 246) return 0;
  overflow_report();
  return 1;
}

void LineOut::overflow_report() {
  report_.assign(string.data(), j);
  report_ += "\n\nString exceeding MAXLEN=256\n";
}

void LineOut::put_run(char ch, long n) {
  static constexpr char kBlanks[] =
      "                                                                ";
  static constexpr char kTabs[] =
      "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  const char* run = ch == ' ' ? kBlanks : kTabs;
  long size = ch == ' ' ? sizeof kBlanks - 1 : sizeof kTabs - 1;
  while (n > 0) {
    long k = std::min(n, size);
    put(run, static_cast<std::size_t>(k));
    n -= k;
  }
}

void LineOut::put_big(const char* text, std::size_t n) {
  flush_out();  // blanks at its end may stay, to see what follows them
  if (n > kOutSize - out_n_) {
    spill();
    if (n >= kOutSize) {
      if (!sink_.write(text, n)) throw Abort{Status::write_failed};
      return;
    }
  }
  std::memcpy(out_.get() + out_n_, text, n);
  out_n_ += n;
}

// Text-mode output: every line feed is written as carriage return and line
// feed.
void LineOut::put_crlf(const char* text, std::size_t n) {
  const char* end = text + n;
  while (text != end) {
    const char* nl = static_cast<const char*>(std::memchr(text, '\n', end - text));
    const char* stop = nl ? nl : end;
    std::size_t k = stop - text;
    if (k > kOutSize - out_n_) {
      flush_out();
      if (k >= kOutSize) {
        spill();
        if (!sink_.write(text, k)) throw Abort{Status::write_failed};
        k = 0;
      }
    }
    std::memcpy(out_.get() + out_n_, text, k);
    out_n_ += k;
    text = stop;
    if (nl) {
      if (kOutSize - out_n_ < 2) flush_out();
      out_[out_n_++] = '\r';
      out_[out_n_++] = '\n';
      ++text;
    }
  }
}

void LineOut::flush_out() {
  if (out_n_ == 0) return;
  std::size_t n = out_n_, held = 0;
  if (trim_) {
    while (n > floor_ && (out_[n - 1] == ' ' || out_[n - 1] == '\t')) --n;
    held = out_n_ - n;
    if (n == 0) {
      // Nothing but blanks that wait: they stay, unless they fill the buffer.
      if (out_n_ == kOutSize) spill();
      return;
    }
  }
  out_n_ = 0;
  floor_ = 0;
  if (n > 0 && !sink_.write(out_.get(), n)) throw Abort{Status::write_failed};
  if (held > 0) {
    std::memmove(out_.get(), out_.get() + n, held);
    out_n_ = held;
  }
}

void LineOut::spill() {
  if (out_n_ == 0) return;
  std::size_t n = out_n_;
  out_n_ = 0;
  floor_ = 0;
  if (!sink_.write(out_.get(), n)) throw Abort{Status::write_failed};
}

}  // namespace ondrel
