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
  std::string text;
  for (std::size_t k = 0; k < canon.size(); ++k) {
    unsigned char b = static_cast<unsigned char>(canon[k]);
    if (b == 1 && k + 1 < canon.size()) b = canon[++k] == 'n' ? '\n' : 1;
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
  std::string shown = "`" + std::string(head_cut ? "..." : "") + text + (cut ? "...`" : "`");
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

void Comparison::settle_source() {
  while (!described_ && (lent_n_ > 0 || source_at_ < source_raw_.size())) {
    lex(true);
    compare();
  }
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

// Lexes the next piece of one side's waiting bytes; false when none wait.
constexpr std::size_t kPiece = 4096;
bool Comparison::lex(bool source) {
  if (source && lent_n_ > 0 && source_at_ == source_raw_.size()) {
    const std::size_t n = std::min<std::size_t>(lent_n_, kPiece);
    source_lexer_.feed(lent_, n);
    lent_ += n;
    lent_n_ -= n;
    return true;
  }
  std::string& raw = source ? source_raw_ : output_raw_;
  std::size_t& at = source ? source_at_ : output_at_;
  if (!source && out_lent_n_ > 0 && at == raw.size()) {
    const std::size_t n = std::min<std::size_t>(out_lent_n_, kPiece);
    output_lexer_.feed(out_lent_, n);
    out_lent_ += n;
    out_lent_n_ -= n;
    return true;
  }
  if (at == raw.size()) return false;
  const std::size_t n = std::min<std::size_t>(raw.size() - at, kPiece);
  (source ? source_lexer_ : output_lexer_).feed(raw.data() + at, n);
  at += n;
  if (at == raw.size()) {
    raw.clear();
    at = 0;
  } else if (at >= (std::size_t{1} << 16) && at * 2 >= raw.size()) {
    raw.erase(0, at);
    at = 0;
  }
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
