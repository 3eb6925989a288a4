// Comparing two canonical token streams as they grow.
#include "verify/comparison.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool Comparison::at_rest() {
  if (described_) return false;
  settle_source();
  pump(true);
  return !failed_ && source_.done == source_.canon.size() && output_.done == output_.canon.size() &&
         source_lexer_.fresh() && output_lexer_.fresh();
}

Comparison::Part Comparison::finish_part() {
  if (at_rest()) return Part::same;
  // A difference whose tokens the part's end cuts is shown whole by the
  // comparison in order.
  return described_ ? Part::differ : Part::unsure;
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
// start of a line, where skip_lines() may take lines of both at once.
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

namespace {}  // namespace

namespace {

// Bytes a run of code taken on both sides at once may hold: those of
// identifiers, numbers, punctuators and blanks, but no quote, slash, hash,
// backslash, "Q" (of EXEC SQL) or control byte, and no line end.
struct RunBytes {
  bool plain[256] = {}, single[256] = {};
  constexpr RunBytes() {
    for (int b = 0x20; b < 0x7f; ++b) plain[b] = true;
    for (int b = 0x80; b < 0x100; ++b) plain[b] = true;
    plain[int{'\t'}] = true;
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

namespace {

// What a line taken whole has to look at closer, by byte: a quote or a
// slash, a "Q" (of EXEC SQL), a star (in a comment), and a control byte
// but the tab. Most lines hold none of them.
enum : unsigned char { kOpens = 1, kQ = 2, kStar = 4, kControl = 8 };
struct LineBytes {
  unsigned char of[256] = {};
  constexpr LineBytes() {
    for (int b = 0; b < 0x20; ++b) of[b] = kControl;
    of[int{'\t'}] = 0;
    of[0x7f] = kControl;
    for (const char* p = "\"'/"; *p; ++p) of[static_cast<unsigned char>(*p)] = kOpens;
    of[int{'Q'}] = of[int{'q'}] = kQ;
    of[int{'*'}] = kStar;
  }
};
constexpr LineBytes kLine;

inline bool line_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v';
}

// Past the blanks that begin a line: sixteen at a time where the
// processor compares so many at once.
inline const char* past_blanks(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int blank =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)));
    if (blank != 0xffff) {
      p += __builtin_ctz(~static_cast<unsigned>(blank));
      break;
    }
    p += 16;
  }
#endif
  while (p < end && line_blank(*p)) ++p;
  return p;
}

// The classes that the bytes of a text hold, taken eight at a time with no
// branch among them.
inline unsigned char classes(const char* p, std::size_t n) {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  unsigned char m = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    m |= kLine.of[q[k]] | kLine.of[q[k + 1]] | kLine.of[q[k + 2]] | kLine.of[q[k + 3]] |
         kLine.of[q[k + 4]] | kLine.of[q[k + 5]] | kLine.of[q[k + 6]] | kLine.of[q[k + 7]];
  }
  for (; k < n; ++k) m |= kLine.of[q[k]];
  return m;
}

#if defined(__SSE2__)
// The bytes of `v` that end the line or have a class that the state looks
// at: a star in a comment; a quote, a slash or a "Q" in code; a control
// byte but the tab in both.
inline int stops(__m128i v, bool comment) {
  const __m128i controls = _mm_set1_epi8(0x1f), tab = _mm_set1_epi8('\t');
  __m128i hit =
      _mm_andnot_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(_mm_min_epu8(v, controls), v));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
  if (comment) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('*')));
  } else {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    hit =
        _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('q')));
  }
  return _mm_movemask_epi8(hit);
}
#endif

// The first byte from `p` on that ends the line or has a class that the
// state looks at, or `end`: sixteen at a time where the processor compares
// so many at once.
inline const char* first_stop(const char* p, const char* end, bool comment) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), comment);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  const unsigned char look = comment ? kStar | kControl : kOpens | kQ | kControl;
  while (p < end && (kLine.of[static_cast<unsigned char>(*p)] & look) == 0) ++p;
  return p;
}

// The most common line: the same bytes on both sides, none of a class,
// ending in neither a blank nor a backslash. Its length without the line
// end, found in one pass over both, or -1 when the line is not so plain.
inline std::ptrdiff_t same_plain_line(const char* a, const char* ea, const char* b, const char* eb,
                                      bool comment) {
#if defined(__SSE2__)
  std::ptrdiff_t k = 0;
  while (ea - a - k >= 16 && eb - b - k >= 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const int differ = ~_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb)) & 0xffff;
    const int mask = stops(va, comment) | differ;
    if (mask == 0) {
      k += 16;
      continue;
    }
    k += __builtin_ctz(static_cast<unsigned>(mask));
    if (a[k] != '\n' || b[k] != '\n') return -1;
    if (k > 0 && (line_blank(a[k - 1]) || a[k - 1] == '\\')) return -1;
    return k;
  }
#else
  (void)a, (void)ea, (void)b, (void)eb, (void)comment;
#endif
  return -1;
}

bool word_char(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
         b == '$' || b >= 0x80;
}

// Whether a line of code that holds quotes, slashes, backslashes or a "Q"
// leaves the lexer in code at its line end, as it began: every literal and
// block comment it opens closes on it, it opens no raw string or text
// block, does not go on over a backslash, and begins no SQL statement.
// What could be read two ways (a quote after a letter or digit: a prefix or
// a digit separator) is left to the lexer.
bool code_line_rests(const char* p, std::size_t n, unsigned char m) {
  if (m & kControl) return false;
  if (m & kQ) {
    for (std::size_t j = 0; j + 4 <= n; ++j) {
      if ((p[j] | 0x20) == 'e' && (p[j + 1] | 0x20) == 'x' && (p[j + 2] | 0x20) == 'e' &&
          (p[j + 3] | 0x20) == 'c')
        return false;
    }
  }
  if (!(m & kOpens)) return true;
  for (std::size_t k = 0; k < n; ++k) {
    const char ch = p[k];
    if (ch == '"' || ch == '\'') {
      if (k > 0 && word_char(p[k - 1])) return false;
      if (ch == '"' && k + 2 < n && p[k + 1] == '"' && p[k + 2] == '"') return false;
      std::size_t j = k + 1;
      while (j < n && p[j] != ch) j += p[j] == '\\' ? 2 : 1;
      if (j >= n) return false;  // open at the line end
      k = j;
    } else if (ch == '/' && k + 1 < n) {
      if (p[k + 1] == '/') return true;  // the rest is a line comment
      if (p[k + 1] == '*') {
        std::size_t j = k + 2;
        while (j + 1 < n && !(p[j] == '*' && p[j + 1] == '/')) ++j;
        if (j + 1 >= n) return false;  // a comment that goes on
        k = j + 1;
      }
    }
  }
  return true;
}

// Whether a further line of a block comment does not end it.
bool comment_line_rests(const char* p, std::size_t n, unsigned char m) {
  if (m & kControl) return false;
  if (!(m & kStar)) return true;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (p[k] == '*' && p[k + 1] == '/') return false;
  }
  return true;
}

}  // namespace

// When both sides rest at the start of a line in the same state, the
// lines whose text is the same on both, blanks at their ends aside, and
// that leave the state as they found it make the same tokens on both: they
// are taken without lexing, as many as follow.
bool Comparison::skip_lines() {
  const int rest = source_lexer_.resting();
  if (rest == 0 || rest != output_lexer_.resting()) return false;
  const bool comment = rest == 2;
  const std::string_view a = waiting(true), b = waiting(false);
  const char *pa = a.data(), *ea = pa + a.size();
  const char *pb = b.data(), *eb = pb + b.size();
  std::size_t lines = 0;
  for (;;) {
    const char* sa = past_blanks(pa, ea);
    const char* sb = past_blanks(pb, eb);
    if (comment) {
      // A leading star is the layout's; the blanks after it go too.
      if (sa + 1 < ea && *sa == '*' && sa[1] != '/')
        for (++sa; sa < ea && line_blank(*sa); ++sa) {
        }
      if (sb + 1 < eb && *sb == '*' && sb[1] != '/')
        for (++sb; sb < eb && line_blank(*sb); ++sb) {
        }
    }
    if (const std::ptrdiff_t k = same_plain_line(sa, ea, sb, eb, comment); k >= 0) {
      pa = sa + k + 1;
      pb = sb + k + 1;
      ++lines;
      continue;
    }
    // Most lines hold no byte of a class: one scan finds their end.
    const char* stop = first_stop(sa, ea, comment);
    if (stop == ea) break;
    const char* na =
        *stop == '\n' ? stop : static_cast<const char*>(std::memchr(stop, '\n', ea - stop));
    if (!na) break;
    const char* ta = na;
    while (ta > sa && line_blank(ta[-1])) --ta;
    const auto len = static_cast<std::size_t>(ta - sa);
    if (static_cast<std::size_t>(eb - sb) <= len || std::memcmp(sa, sb, len) != 0) break;
    const char* nb = sb + len;
    while (nb < eb && line_blank(*nb)) ++nb;
    if (nb == eb || *nb != '\n') break;
    if (len > 0) {
      if (!comment && sa[len - 1] == '\\') break;  // joined with the next line
      const unsigned char m = stop < ta ? classes(stop, static_cast<std::size_t>(ta - stop)) : 0;
      if (m != 0 && !(comment ? comment_line_rests(sa, len, m) : code_line_rests(sa, len, m)))
        break;
    }
    pa = na + 1;
    pb = nb + 1;
    ++lines;
  }
  if (lines == 0) return false;
  const auto na = static_cast<std::size_t>(pa - a.data());
  const auto nb = static_cast<std::size_t>(pb - b.data());
  source_lexer_.skip_lines(na, lines);
  output_lexer_.skip_lines(nb, lines);
  if (comment) {
    // Both comments lose the same lines; the mark shows it in a report.
    source_.canon += "\x01S";
    output_.canon += "\x01S";
  }
  take(true, na);
  take(false, nb);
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
    if (ahead_source == 0 && ahead_output == 0 && (skip_lines() || skip_code())) continue;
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
