// Comparing two canonical token streams as they grow.
#include "verify/comparison.h"

#include <algorithm>
#include <cstring>

namespace ondrel::verify {
namespace {

// What has been compared is dropped once it is most of the buffer; a
// long token (a comment of many lines) may be cut in its middle, keeping a
// little of it to be shown.
void compact(Tokens& t) {
  if (t.done < (std::size_t{1} << 16) || t.done * 2 < t.canon.size()) return;
  const std::size_t cut = t.done - 64;
  const char* base = t.canon.data();
  const auto tokens = static_cast<std::size_t>(std::count(base, base + cut, '\n'));
  t.cut_inside = base[cut - 1] != '\n';
  t.canon.erase(0, cut);
  t.done -= cut;
  t.columns.erase(t.columns.begin(), t.columns.begin() + tokens);
  t.first_token += tokens;
  std::size_t keep = 0;  // the marks of lines wholly before the first token go
  while (keep + 1 < t.lines.size() && t.lines[keep + 1].token <= t.first_token) ++keep;
  t.lines.erase(t.lines.begin(), t.lines.begin() + keep);
}

std::string show(std::string_view canon, bool cut, bool head_cut) {
  if (canon.empty()) return "(the end of a directive)";
  if (canon == "\x01L") return "(a line break)";
  if (canon == "\x01J") return "(a backslash that joins two lines)";
  std::string text = head_cut ? "..." : "";
  for (std::size_t k = 0; k < canon.size(); ++k) {
    unsigned char b = static_cast<unsigned char>(canon[k]);
    if (b == 1 && k + 1 < canon.size()) {
      const char next = canon[++k];
      if (next == 'S') {  // lines that both sides held alike, not kept
        if (text.size() < 3 || text.compare(text.size() - 3, 3, "...") != 0) text += "...";
        continue;
      }
      b = next == 'n' ? '\n' : 1;
    }
    if (text.size() >= 60) {
      cut = true;
      break;
    }
    if (b == '\n') {
      text += "\\n";
    } else if (b == '\t') {
      text += "\\t";
    } else if (b == '\r') {
      text += "\\r";
    } else if (b < 0x20 || b == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 15];
    } else {
      text += static_cast<char>(b);
    }
  }
  std::string shown = "`" + text + (cut ? "...`" : "`");
  if (!head_cut && (canon.substr(0, 2) == "/*" || canon.substr(0, 2) == "//"))
    shown += " (a comment, its white space left out)";
  return shown;
}

Place place(const Tokens& t, std::size_t at, const Lexer& lexer) {
  Place p;
  if (at >= t.canon.size()) {
    p.line = lexer.line();
    p.column = lexer.column();
    p.token = "(the end of the text)";
    return p;
  }
  const char* base = t.canon.data();
  std::size_t start = at;
  while (start > 0 && base[start - 1] != '\n') --start;
  const std::size_t index = static_cast<std::size_t>(std::count(base, base + start, '\n'));
  const char* nl = static_cast<const char*>(std::memchr(base + at, '\n', t.canon.size() - at));
  const std::size_t stop = nl ? static_cast<std::size_t>(nl - base) : t.canon.size();
  // A long token is shown from a little before the difference.
  const std::size_t from = at > start + 24 ? at - 24 : start;
  p.token = show(std::string_view(base + from, stop - from), nl == nullptr,
                 from > start || (start == 0 && t.cut_inside));
  const std::uint64_t token = t.first_token + index;
  if (index < t.columns.size()) p.column = t.columns[index];
  for (const Tokens::LineMark& m : t.lines) {
    if (m.token > token) break;
    p.line = m.line;
  }
  return p;
}

}  // namespace

// After a difference the two tokens are read on to their ends, or far
// enough to be shown, before they are described.
bool shown_whole(const Tokens& t, std::size_t at) {
  const std::size_t room = std::min<std::size_t>(t.canon.size() - at, 200);
  return room == 200 || std::memchr(t.canon.data() + at, '\n', room) != nullptr;
}

// Each side's bytes wait raw until its tokens are wanted: only the side
// whose tokens run behind is lexed, a piece at a time, so that neither
// stream of tokens grows far ahead of the other.
void Comparison::feed_source(const char* data, std::size_t n) {
  if (described_) return;
  settle_source();
  source_raw_.append(data, n);
  pump(false);
}

void Comparison::lend_source(const char* data, std::size_t n) {
  if (described_) return;
  settle_source();
  lent_ = data;
  lent_n_ = n;
  pump(false);
}

// A lent block is about to be given back: what of it the other side has
// not asked for yet is kept.
void Comparison::settle_source() {
  if (lent_n_ > 0) source_raw_.append(lent_, lent_n_);
  lent_n_ = 0;
}

// The output is lexed in place as far as the source's tokens reach; only
// what runs ahead of them is kept.
void Comparison::feed_output(const char* data, std::size_t n) {
  if (described_) return;
  out_lent_ = data;
  out_lent_n_ = n;
  pump(false);
  output_raw_.append(out_lent_, out_lent_n_);
  out_lent_n_ = 0;
}

bool Comparison::finish() {
  if (!described_) {
    settle_source();
    pump(true);
    source_lexer_.finish();
    output_lexer_.finish();
    compare();
    if (!failed_ && (source_.done < source_.canon.size() || output_.done < output_.canon.size())) {
      failed_ = true;
      at_source_ = source_.done;
      at_output_ = output_.done;
    }
    if (failed_) describe_difference();
  }
  return !failed_;
}

constexpr std::size_t kPiece = 4096;

// The bytes of one side that wait, up to where the next ones are kept.
std::string_view Comparison::waiting(bool source) const {
  const std::string& raw = source ? source_raw_ : output_raw_;
  const std::size_t at = source ? source_at_ : output_at_;
  if (at < raw.size()) return std::string_view(raw).substr(at);
  return source ? std::string_view(lent_, lent_n_) : std::string_view(out_lent_, out_lent_n_);
}

void Comparison::take(bool source, std::size_t n) {
  std::string& raw = source ? source_raw_ : output_raw_;
  std::size_t& at = source ? source_at_ : output_at_;
  if (at < raw.size()) {
    at += n;
    if (at == raw.size()) {
      raw.clear();
      at = 0;
    } else if (at >= (std::size_t{1} << 16) && at * 2 >= raw.size()) {
      raw.erase(0, at);
      at = 0;
    }
  } else if (source) {
    lent_ += n;
    lent_n_ -= n;
  } else {
    out_lent_ += n;
    out_lent_n_ -= n;
  }
}

// Lexes one side's waiting bytes up to a line end, or a piece of them;
// false when none wait. Stopping at line ends lets both sides meet at the
// start of a line, where skip_line() may take a line of both at once.
bool Comparison::lex(bool source) {
  const std::string_view w = waiting(source);
  if (w.empty()) return false;
  std::size_t n = std::min(w.size(), kPiece);
  if (const void* nl = std::memchr(w.data(), '\n', n))
    n = static_cast<const char*>(nl) - w.data() + 1;
  (source ? source_lexer_ : output_lexer_).feed(w.data(), n);
  take(source, n);
  return true;
}

namespace {

// Whether a line taken whole holds a byte that it may not: one that joins
// it with the next line or begins an SQL statement, one that ends a comment
// in a comment, or a control byte but the tab. In a line of code, "/", "*"
// and a quote are looked at closer (`closer`): a comment that the line does
// not close, a raw string and a text block go on past its end. Written
// without branches, so that the compiler takes many bytes at once.
bool holds_bad(std::string_view text, bool comment, bool& closer) {
  unsigned bad = 0, look = 0;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    bad |= static_cast<unsigned>(b < 0x20) & static_cast<unsigned>(b != '\t');
    bad |= static_cast<unsigned>(b == 0x7f);
    if (comment) {
      bad |= static_cast<unsigned>(b == '*');
    } else {
      bad |= static_cast<unsigned>(b == '\\') | static_cast<unsigned>((b | 0x20) == 'q');
      look |= static_cast<unsigned>(b == '/') | static_cast<unsigned>(b == '*') |
              static_cast<unsigned>(b == '"');
    }
  }
  closer = look != 0;
  return bad != 0;
}

// Where a line's text begins: after its blanks and, in a comment, after a
// leading star and the blanks after it.
std::size_t line_text(std::string_view line, bool comment) {
  std::size_t k = 0;
  while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  if (comment && k + 1 < line.size() && line[k] == '*' && line[k + 1] != '/') {
    ++k;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  }
  return k;
}

}  // namespace

namespace {

// Bytes a run of code taken on both sides at once may hold: those of
// identifiers, numbers, punctuators and blanks, but no quote, slash, hash,
// backslash, "Q" (of EXEC SQL) or control byte, and no line end.
struct RunBytes {
  bool plain[256] = {}, single[256] = {};
  constexpr RunBytes() {
    for (int b = 0x20; b < 0x7f; ++b) plain[b] = true;
    for (int b = 0x80; b < 0x100; ++b) plain[b] = true;
    plain['\t'] = true;
    for (const char* p = "\"'/#\\Qq"; *p; ++p) plain[static_cast<unsigned char>(*p)] = false;
    for (const char* p = ";,(){}[]?~"; *p; ++p) single[static_cast<unsigned char>(*p)] = true;
  }
};
constexpr RunBytes kRun;

// White space at the start of `text`: its length, its line ends and where
// the last line begins.
std::size_t white(std::string_view text, std::size_t& lines, std::size_t& last_line) {
  std::size_t k = 0;
  lines = 0;
  for (; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == '\n') {
      ++lines;
      last_line = k + 1;
    } else if (ch != ' ' && ch != '\t') {
      break;
    }
  }
  return k;
}

}  // namespace

// Between tokens of code on both sides, the white space of each is passed
// over, and then the longest run of plain code that both hold alike and
// that ends in a single-byte punctuator: tokens made from the same bytes in
// the same state are the same.
bool Comparison::skip_code() {
  if (!source_lexer_.between_tokens() || !output_lexer_.between_tokens()) return false;
  const std::string_view a = waiting(true), b = waiting(false);
  std::size_t la = 0, lb = 0, ba = 0, bb = 0;
  const std::size_t wa = white(a, la, ba), wb = white(b, lb, bb);
  if (wa == a.size() || wb == b.size()) return false;  // more may come
  const std::size_t n = std::min(a.size() - wa, b.size() - wb);
  const char* x = a.data() + wa;
  const char* y = b.data() + wb;
  std::size_t end = 0, k = 0;
  for (; k < n && x[k] == y[k]; ++k) {
    const auto ch = static_cast<unsigned char>(x[k]);
    if (!kRun.plain[ch]) break;
    if (kRun.single[ch]) end = k + 1;
  }
  if (end == 0 && wa == 0 && wb == 0) return false;
  const unsigned char last = end > 0 ? static_cast<unsigned char>(x[end - 1]) : 0;
  source_lexer_.skip_code(wa + end, la, source_lexer_.offset() + ba, last, false);
  output_lexer_.skip_code(wb + end, lb, output_lexer_.offset() + bb, last, false);
  take(true, wa + end);
  take(false, wb + end);
  return true;
}

// When both sides rest at the start of a line in the same state, a line
// whose text is the same on both, and holds nothing that could change the
// state, makes the same tokens on both: it is taken without lexing.
bool Comparison::skip_line() {
  const int rest = source_lexer_.resting();
  if (rest == 0 || rest != output_lexer_.resting()) return false;
  const std::string_view a = waiting(true), b = waiting(false);
  if (a.empty() || b.empty()) return false;
  const void* na = std::memchr(a.data(), '\n', a.size());
  const void* nb = std::memchr(b.data(), '\n', b.size());
  if (!na || !nb) return false;
  const std::string_view la = a.substr(0, static_cast<const char*>(na) - a.data());
  const std::string_view lb = b.substr(0, static_cast<const char*>(nb) - b.data());
  const bool comment = rest == 2;
  const std::size_t ta = line_text(la, comment), tb = line_text(lb, comment);
  const std::string_view text = la.substr(ta);
  if (text != lb.substr(tb)) return false;
  bool closer = false;
  if (holds_bad(text, comment, closer)) return false;
  bool in_comment = false;  // a comment opened on the line must close on it
  for (std::size_t k = 0; closer && k < text.size(); ++k) {
    const char ch = text[k];
    const char next = k + 1 < text.size() ? text[k + 1] : 0;
    if (!in_comment && ch == '/' && next == '*') {
      in_comment = true;
      ++k;
    } else if (in_comment && ch == '*' && next == '/') {
      in_comment = false;
      ++k;
    } else if (ch == '"' && ((k > 0 && text[k - 1] == 'R') || text.compare(k, 3, "\"\"\"") == 0)) {
      return false;
    }
  }
  if (in_comment) return false;
  source_lexer_.skip_line(la.size() + 1);
  output_lexer_.skip_line(lb.size() + 1);
  if (comment) {
    // Both comments lose the same line; the mark shows it in a report.
    source_.canon += "\x01S";
    output_.canon += "\x01S";
  }
  take(true, la.size() + 1);
  take(false, lb.size() + 1);
  return true;
}

// At the end every waiting byte is lexed, the side behind first.
void Comparison::pump(bool all) {
  while (!described_) {
    compare();
    if (described_) break;
    if (failed_) {
      // The two tokens are read on until they can be shown.
      const bool more_source = !shown_whole(source_, at_source_) && lex(true);
      const bool more_output = !shown_whole(output_, at_output_) && lex(false);
      if (!more_source && !more_output) break;
      continue;
    }
    const std::size_t ahead_source = source_.canon.size() - source_.done;
    const std::size_t ahead_output = output_.canon.size() - output_.done;
    if (ahead_source == 0 && ahead_output == 0 && (skip_line() || skip_code())) continue;
    const bool behind = ahead_source <= ahead_output;  // true: the source
    if (lex(behind)) continue;
    if (all && lex(!behind)) continue;
    break;
  }
}

void Comparison::compare() {
  if (failed_) {
    if (shown_whole(source_, at_source_) && shown_whole(output_, at_output_)) describe_difference();
    return;
  }
  const std::size_t n =
      std::min(source_.canon.size() - source_.done, output_.canon.size() - output_.done);
  const char* a = source_.canon.data() + source_.done;
  const char* b = output_.canon.data() + output_.done;
  if (n > 0 && std::memcmp(a, b, n) != 0) {
    const std::size_t k = static_cast<std::size_t>(std::mismatch(a, a + n, b).first - a);
    failed_ = true;
    at_source_ = source_.done + k;
    at_output_ = output_.done + k;
    compare();
    return;
  }
  source_.done += n;
  output_.done += n;
  compact(source_);
  compact(output_);
}

void Comparison::describe_difference() {
  difference_.source = place(source_, at_source_, source_lexer_);
  difference_.output = place(output_, at_output_, output_lexer_);
  described_ = true;
}

std::string describe(const Difference& d) {
  auto side = [](const Place& p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ", " +
           p.token;
  };
  return "the source has " + side(d.source) + "; the formatted text has " + side(d.output);
}

}  // namespace ondrel::verify
