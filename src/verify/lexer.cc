// A resumable lexer: each state takes the bytes it can, so a token may
// begin in one piece of the text and end in another. Short tokens are
// collected whole; comments, raw strings, text blocks and SQL statements
// go to the canonical stream as they come, so that a long one costs no
// memory.
#include "verify/lexer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace ondrel::verify {
namespace {

// Byte classes, looked up: the lexer asks for them at every byte.
enum : unsigned char { kBlank = 1, kDigit = 2, kStart = 4, kPunct = 8 };
// Built at compile time, one set of flags for each byte value. Bytes from 0x80 up count as
// letters, so a name in UTF-8 stays one word; a line feed has no flag and is tested for by itself.
struct Classes {
  unsigned char of[256] = {};
  constexpr Classes() {
    for (int b = 0; b < 256; ++b) {
      if (b == ' ' || b == '\t' || b == '\r' || b == '\f' || b == '\v') of[b] |= kBlank;
      if (b >= '0' && b <= '9') of[b] |= kDigit;
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == '$' || b >= 0x80)
        of[b] |= kStart;
    }
    // A slash is here because a comment may begin with it. Bytes such as ";" and "(" are left out,
    // so code_byte() emits them at once instead of waiting for a second byte.
    for (const char* p = "<>-+&|=!*/%^.#:"; *p; ++p) of[static_cast<unsigned char>(*p)] |= kPunct;
  }
};
constexpr Classes kClasses;

inline bool blank(unsigned char b) { return kClasses.of[b] & kBlank; }
inline bool digit(unsigned char b) { return kClasses.of[b] & kDigit; }
inline bool ident_start(unsigned char b) { return kClasses.of[b] & kStart; }
inline bool ident_char(unsigned char b) { return kClasses.of[b] & (kStart | kDigit); }
// Setting bit 0x20 folds an upper-case ASCII letter to lower case, so one range test serves both.
// Here it tells whether END-EXEC is only the tail of a longer word.
bool sql_word_char(unsigned char b) {
  return b == '_' || digit(b) || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}
unsigned char upper(unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; }

// Only `a` is folded; `upper_word` must already be in upper case, or no text can match it.
bool same_word(std::string_view a, std::string_view upper_word) {
  if (a.size() != upper_word.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (upper(static_cast<unsigned char>(a[k])) != static_cast<unsigned char>(upper_word[k]))
      return false;
  }
  return true;
}

// The bytes that may begin a punctuator of more than one byte.
inline bool punct_start(unsigned char b) { return kClasses.of[b] & kPunct; }

// Punctuators of more than one byte, and ".." on the way to "...", each
// packed into one number: this runs at every such byte.
constexpr std::uint32_t pack(std::string_view s) {
  // Four bytes fit, so ">=" becomes 0x3e3d. No entry of the table holds a zero byte, so entries of
  // different lengths never share a number; a fifth byte would push the first one out.
  std::uint32_t v = 0;
  for (char ch : s) v = v << 8 | static_cast<unsigned char>(ch);
  return v;
}
bool punct(const char* s, std::size_t n) {
  // The order does not matter, as whole numbers are compared. The longest match comes from step()
  // adding one byte at a time, so each shorter form on the way must be listed too: ">>>=" is
  // reached only through ">>" and ">>>".
  static constexpr std::uint32_t kLong[] = {
      pack(">>>="), pack("..."), pack("<<="), pack(">>="), pack("->*"), pack("<=>"),
      pack(">>>"),  pack("##"),  pack("::"),  pack(".*"),  pack("->"),  pack("++"),
      pack("--"),   pack("<<"),  pack(">>"),  pack("<="),  pack(">="),  pack("=="),
      pack("!="),   pack("&&"),  pack("||"),  pack("*="),  pack("/="),  pack("%="),
      pack("+="),   pack("-="),  pack("&="),  pack("|="),  pack("^="),  pack(".."),
  };
  const std::uint32_t v = pack(std::string_view(s, n));
  for (std::uint32_t p : kLong) {
    if (p == v) return true;
  }
  return false;
}

bool string_prefix(std::string_view w) { return w == "u8" || w == "u" || w == "U" || w == "L"; }
bool raw_prefix(std::string_view w) {
  return w == "R" || w == "u8R" || w == "uR" || w == "UR" || w == "LR";
}

}  // namespace

// Notes where the next token stands. A line is recorded only when it differs from the last one,
// with the index of its first token; each token gets a column. With the line beginning at offset
// 100, offset 105 is column 6. Every mark needs one line feed in the stream, because compact()
// counts line feeds to know how many columns to drop.
void Lexer::mark(std::uint64_t abs, std::uint64_t line, std::uint64_t line_begin) {
  if (out_.count == 0 || line != out_.last_line) {
    out_.lines.push_back({line, out_.count});
    out_.last_line = line;
  }
  const std::uint64_t col = abs - line_begin + 1;
  out_.columns.push_back(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(col, std::numeric_limits<std::uint32_t>::max())));
  ++out_.count;
}

// Byte 1 introduces the stream's own marks, such as "\x01n" and "\x01L". One that stands in the
// text is doubled so that it cannot be taken for a mark.
void Lexer::put(unsigned char b) {
  if (b == 1) {
    out_.canon += "\x01\x01";
  } else {
    out_.canon.push_back(static_cast<char>(b));
  }
}

// A byte of a literal: a carriage return before a line feed belongs to
// the line end, as a compiler reads it.
void Lexer::put_literal_byte(unsigned char b) {
  // The carriage return may be the last byte of a piece, so it is held in a member until the next
  // byte decides. CR LF gives just the line-end mark, while CR before "b" gives both bytes. A raw
  // line feed must not be written here, since it ends a token in the stream.
  if (cr_held_) {
    cr_held_ = false;
    if (b != '\n') out_.canon.push_back('\r');
  }
  if (b == '\r') {
    cr_held_ = true;
  } else if (b == '\n') {
    out_.canon += "\x01n";
  } else {
    put(b);
  }
}

// Must be called while abs_ still stands on the line feed; callers advance abs_ afterwards. The
// other order would put every column of the new line off by one.
void Lexer::newline() {
  ++line_;
  line_begin_ = abs_ + 1;
}

void Lexer::emit_text(const char* text, std::size_t n, std::uint64_t abs) {
  mark(abs, tok_line_, tok_line_begin_);
  for (std::size_t k = 0; k < n; ++k) put(static_cast<unsigned char>(text[k]));
  end_token();
}

// The state chooses how the bytes are escaped, so callers emit before they leave a literal's
// state. A carriage return still held is written here, or it would turn up in the next token.
void Lexer::emit_pending() {
  mark(tok_abs_, tok_line_, tok_line_begin_);
  if (state_ == State::literal || state_ == State::empty_string || state_ == State::block_open) {
    for (char ch : tok_) put_literal_byte(static_cast<unsigned char>(ch));
    if (cr_held_) {
      cr_held_ = false;
      out_.canon.push_back('\r');
    }
  } else if (tok_.size() == 1 && tok_[0] == 1) {
    put(1);
  } else {
    out_.canon += tok_;  // words and punctuators hold no byte 1
  }
  end_token();
  tok_.clear();
}

// `piece_boundary` says whether an EXEC right after this token may begin an SQL statement.
// line_has_token_ decides whether a later "#" can open a directive.
void Lexer::token_done(bool piece_boundary) {
  line_has_token_ = true;
  piece_start_ = piece_boundary;
}

// A DOS end-of-file mark and its padding are not part of the text: Ctrl-Z
// bytes at the end of a piece wait until a byte of another kind follows.
void Lexer::feed(const char* data, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // `k` is the length without the Ctrl-Z bytes at the end. When nothing else is left they are
  // merely counted, so a long padding takes no memory; finish() does not lex those still held.
  std::size_t k = n;
  while (k > 0 && p[k - 1] == 26) --k;
  if (k == 0) {
    held_z_ += n;
    return;
  }
  static constexpr unsigned char kZ[64] = {
      26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26,
      26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26,
      26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 26};
  // The bytes held back turned out to lie inside the text, so they are lexed before the new piece,
  // at most 64 at a time. This keeps the order and the offsets of the text.
  for (; held_z_ > 0; held_z_ -= std::min<std::uint64_t>(held_z_, sizeof kZ)) {
    run(kZ, kZ + std::min<std::uint64_t>(held_z_, sizeof kZ));
  }
  run(p, p + k);
  held_z_ = n - k;
}

// step() may return `p` unmoved when a token ends before that byte. The loop still ends because
// such a step changes the state or shortens the pending token, and the same byte is then read
// again.
void Lexer::run(const unsigned char* p, const unsigned char* end) {
  while (p < end) p = step(p, end);
}

// The bytes after a literal's quote that had no partner on its line are
// code again: they go through the lexer once more, from where they stood.
void Lexer::refeed(const std::string& bytes, std::uint64_t abs) {
  abs_ = abs;
  line_ = tok_line_;
  line_begin_ = tok_line_begin_;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  run(p, p + bytes.size());
}

// A quote with no partner on its line is a token by itself, as a
// compiler's preprocessor takes it (an apostrophe in an #error text).
void Lexer::fail_literal() {
  // refeed() moves the position back to the literal and fills tok_ again, so the position and the
  // bytes after the quote are copied first. For u"abc at a line end the tokens are u, the quote,
  // and then abc lexed as code.
  const std::uint64_t here = abs_, line = line_, begin = line_begin_;
  std::string rest = tok_.substr(prefix_ + 1);
  const std::uint64_t at = tok_abs_;
  state_ = State::code;
  cr_held_ = false;
  if (prefix_ > 0) emit_text(tok_.data(), prefix_, at);
  emit_text(tok_.data() + prefix_, 1, at + prefix_);
  token_done(false);
  tok_.clear();
  refeed(rest, at + prefix_ + 1);
  // The caller has not consumed the byte that ended the literal. The position goes back to that
  // byte, while the state stays as the lexed bytes left it, perhaps in the middle of a word.
  abs_ = here;
  line_ = line;
  line_begin_ = begin;
}

// `next` is the byte after the word, or -1 at the end of the text. SQL opens a statement only when
// exec_ is 2, that is after an EXEC at a piece start and exactly one space, and when white space
// follows it.
void Lexer::end_word(int next) {
  std::string_view w(tok_);
  const bool sql = exec_ == 2 && same_word(w, "SQL") &&
                   (next == ' ' || next == '\t' || next == '\r' || next == '\n');
  // These tests come before emit_pending(), which clears the tok_ that `w` looks into. EXEC is
  // taken in either case of letters, "else" only in lower case.
  const bool exec = !directive_ && piece_start_ && same_word(w, "EXEC");
  const bool boundary = w == "else";
  emit_pending();
  token_done(boundary);
  exec_ = exec ? 1 : 0;
  state_ = State::code;
  if (sql) {
    state_ = State::sql;
    sql_ = Sql::text;
    in_word_ = false;
    breaks_ = 0;
    sql_prev_ = 0;
    head_ = 0;
    head_n_ = 0;
    end_exec_ = false;
    tail_n_ = 0;
    tail_full_ = tail_blank_ = false;
  }
}

void Lexer::code_byte(unsigned char b) {
  if (b == '\n') {
    // The end of a directive becomes a token with no bytes. Without it, a directive run together
    // with the line after it would compare equal to one that ends where it should.
    if (directive_) {
      mark_here();
      end_token();
      directive_ = false;
    }
    newline();
    line_has_token_ = false;
    piece_start_ = true;
    exec_ = 0;
    glued_ = false;
    return;
  }
  if (blank(b)) {
    // One space moves exec_ from 1 to 2; a tab or a second space sets it back to 0, and SQL is
    // then an ordinary word.
    exec_ = exec_ == 1 && b == ' ' ? 2 : 0;
    glued_ = false;
    return;
  }
  // What the backslash means depends on what follows it, perhaps in the next piece, so its offset
  // and whether it touched a token are kept until then.
  if (b == '\\') {
    state_ = State::backslash;
    bs_abs_ = abs_;
    bs_glued_ = glued_;
    exec_ = 0;
    return;
  }
  // A letter leaves exec_ alone, since it may begin the SQL that end_word() will test; any other
  // byte breaks the pair.
  if (!ident_start(b)) exec_ = 0;
  glued_ = true;
  start_pending();
  tok_.push_back(static_cast<char>(b));
  if (ident_start(b)) {
    state_ = State::word;
  } else if (digit(b)) {
    state_ = State::number;
  } else if (b == '"' || b == '\'') {
    quote_ = b;
    prefix_ = 0;
    escaped_ = cont_ = false;
    state_ = State::literal;
  } else {
    // Comments do not set line_has_token_, so a "#" after a block comment on the same line still
    // opens a directive.
    if (b == '#' && !line_has_token_) directive_ = true;
    if (punct_start(b)) {
      state_ = State::punct;
    } else {
      emit_pending();
      token_done(b == ';' || b == '{' || b == '}' || b == ')');
    }
  }
}

void Lexer::end_punct() {
  emit_pending();
  token_done(false);
  state_ = State::code;
}

// The bulk of code: blanks, line ends outside directives, identifiers that
// end in this piece and single-byte punctuators, straight to the stream.
// Anything else is left to the byte-by-byte states.
const unsigned char* Lexer::code_run(const unsigned char* p, const unsigned char* end) {
  // This loop must leave the same tokens and flags as the byte-by-byte states would. It returns
  // `p` unmoved when the first byte is not one it takes, and step() then goes on to code_byte().
  const unsigned char* const from = p;
  const std::uint64_t base = abs_;
  Tokens& t = out_;
  std::string& canon = t.canon;
  // The state this loop changes is kept in locals, written back at its end.
  std::uint64_t line = line_, line_begin = line_begin_;
  bool has_token = line_has_token_, piece = piece_start_, glued = glued_;
  const bool directive = directive_;
  // Does the work of mark() from the loop's local line and offset, as the members are stale until
  // the loop ends.
  auto mark_at = [&](const unsigned char* at) {
    if (line != t.last_line || t.count == 0) {
      t.lines.push_back({line, t.count});
      t.last_line = line;
    }
    const std::uint64_t col = base + (at - from) - line_begin + 1;
    t.columns.push_back(col < 0xffffffffu ? static_cast<std::uint32_t>(col) : 0xffffffffu);
    ++t.count;
  };
  while (p < end) {
    const unsigned char b = *p;
    const unsigned char cls = kClasses.of[b];
    if (cls & kBlank) {
      ++p;
      glued = false;
      continue;
    }
    if (b == '\n') {
      // Left to code_byte(), which writes the token that ends a directive.
      if (directive) break;
      ++p;
      ++line;
      line_begin = base + (p - from);
      has_token = false;
      piece = true;
      glued = false;
      continue;
    }
    if (cls & kStart) {
      const unsigned char* q = p + 1;
      while (q < end && (kClasses.of[*q] & (kStart | kDigit))) ++q;
      // A word that touches the end of the piece may go on in the next one, and a word before a
      // quote may be a literal's prefix; both need the word state.
      if (q == end || *q == '"' || *q == '\'') break;
      const std::size_t n = static_cast<std::size_t>(q - p);
      bool boundary = false;
      if (n == 4) {
        std::string_view w(reinterpret_cast<const char*>(p), 4);
        if (piece && !directive && same_word(w, "EXEC")) break;
        boundary = w == "else";
      }
      mark_at(p);
      const std::size_t size = canon.size();
      // One append takes the word and the byte after it, which is then overwritten with the line
      // feed. For "int x" it copies "int " and changes the blank; the extra byte exists because
      // `q` is before `end`.
      canon.append(reinterpret_cast<const char*>(p), n + 1);
      canon[size + n] = '\n';
      has_token = true;
      piece = boundary;
      glued = true;
      p = q;
      continue;
    }
    if (b == ';' || b == ',' || b == '(' || b == ')' || b == '{' || b == '}' || b == '[' ||
        b == ']' || b == '?' || b == '~') {
      mark_at(p);
      const char pair[2] = {static_cast<char>(b), '\n'};
      canon.append(pair, 2);
      has_token = true;
      piece = b == ';' || b == '{' || b == '}' || b == ')';
      glued = true;
      ++p;
      continue;
    }
    break;
  }
  line_ = line;
  line_begin_ = line_begin;
  line_has_token_ = has_token;
  piece_start_ = piece;
  glued_ = glued;
  abs_ = base + (p - from);
  return p;
}

const unsigned char* Lexer::step(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = *p;
  switch (state_) {
    case State::code:
      // The fast loop does not keep exec_, so it is used only when no EXEC is waiting for its SQL.
      if (exec_ == 0) {
        const unsigned char* q = code_run(p, end);
        if (q != p) return q;
      }
      break;
    case State::word:
      if (ident_char(b)) {
        const unsigned char* q = p + 1;
        while (q < end && ident_char(*q)) ++q;
        tok_.append(reinterpret_cast<const char*>(p), q - p);
        abs_ += q - p;
        return q;
      }
      // A raw prefix counts only before a double quote. After any other word the quote starts a
      // literal of its own, and the word is emitted first.
      if ((b == '"' || b == '\'') && (string_prefix(tok_) || (b == '"' && raw_prefix(tok_)))) {
        quote_ = b;
        prefix_ = tok_.size();
        tok_.push_back(static_cast<char>(b));
        escaped_ = cont_ = false;
        state_ = raw_prefix(tok_.substr(0, prefix_)) ? State::raw_delim : State::literal;
        ++abs_;
        return p + 1;
      }
      end_word(b);
      return p;
    case State::number:
      // A sign belongs to the number only after e or p, so 1e+5 is one token and 1+2 is three.
      if (ident_char(b) || b == '.' ||
          ((b == '+' || b == '-') &&
           ((tok_.back() | 0x20) == 'e' || (tok_.back() | 0x20) == 'p'))) {
        tok_.push_back(static_cast<char>(b));
        ++abs_;
        return p + 1;
      }
      // The quote is not stored yet: in 1'000 it is a separator, but before a byte that cannot go
      // on the number it opens a literal. The next byte decides.
      if (b == '\'') {
        state_ = State::number_quote;
        ++abs_;
        return p + 1;
      }
      emit_pending();
      token_done(false);
      state_ = State::code;
      return p;
    case State::number_quote:
      if (ident_char(b)) {
        tok_.push_back('\'');
        tok_.push_back(static_cast<char>(b));
        state_ = State::number;
        ++abs_;
        return p + 1;
      }
      // Not a digit separator: the quote opens a character literal.
      state_ = State::number;
      emit_pending();
      token_done(false);
      // The quote stood one byte back, and a number cannot cross a line, so the token's line is
      // still right.
      tok_abs_ = abs_ - 1;
      tok_ = "'";
      quote_ = '\'';
      prefix_ = 0;
      escaped_ = cont_ = false;
      state_ = State::literal;
      return p;
    case State::punct: {
      const char first = tok_[0];
      const std::size_t size = tok_.size();
      if (size == 1 && first == '/' && (b == '/' || b == '*')) {
        mark(tok_abs_, tok_line_, tok_line_begin_);
        out_.canon.push_back('/');
        out_.canon.push_back(static_cast<char>(b));
        tok_.clear();
        cont_ = false;
        star_ = lead_star_ = lead_ = false;
        state_ = b == '/' ? State::line_comment : State::block_comment;
        ++abs_;
        return p + 1;
      }
      // A point before a digit begins a number, so .5 is one token.
      if (size == 1 && first == '.' && digit(b)) {
        tok_.push_back(static_cast<char>(b));
        state_ = State::number;
        ++abs_;
        return p + 1;
      }
      char cand[5] = {};
      // At most three bytes are copied, so that `b` and a zero fit in the five of `cand` even when
      // the pending token is already ">>>=".
      const std::size_t n = std::min<std::size_t>(tok_.size(), 3);
      std::memcpy(cand, tok_.data(), n);
      cand[n] = static_cast<char>(b);
      if (size <= 3 && punct(cand, n + 1)) {
        tok_.push_back(static_cast<char>(b));
        ++abs_;
        return p + 1;
      }
      // Two points are no token of their own. The first is emitted and the second tried again with
      // the same byte, so that "..5" gives "." and ".5".
      if (size == 2 && first == '.' && tok_[1] == '.') {
        emit_text(".", 1, tok_abs_);
        token_done(false);
        tok_ = ".";
        ++tok_abs_;
        return p;
      }
      end_punct();
      return p;
    }
    case State::backslash:
      if (blank(b)) {
        ++abs_;
        return p + 1;
      }
      if (b == '\n') {
        // A backslash at the end of a line joins it with the next one.
        newline();
        state_ = State::spliced;
        ++abs_;
        return p + 1;
      }
      // No token was started for the backslash, so the line that emit_text() reads must be set
      // here.
      tok_line_ = line_;
      tok_line_begin_ = line_begin_;
      emit_text("\\", 1, bs_abs_);
      token_done(false);
      glued_ = false;
      state_ = State::code;
      return p;
    case State::spliced:
      // Without a blank on either side of it, the join makes one token of
      // two, which the other side must show as well.
      if (bs_glued_ && !blank(b) && b != '\n') {
        mark_here();
        out_.canon += "\x01J\n";
      }
      state_ = State::code;
      return p;
    case State::literal:
      if (b == '\n') {
        if (!cont_) {
          fail_literal();
          return p;
        }
        tok_.push_back('\n');
        newline();
        ++abs_;
        cont_ = escaped_ = false;
        return p + 1;
      }
      tok_.push_back(static_cast<char>(b));
      ++abs_;
      if (b == '\\') {
        // Two backslashes cancel out for the quote after them, so "a\\" closes. cont_ stays set
        // through blanks, because a backslash followed by blanks or a carriage return still joins
        // the lines.
        escaped_ = !escaped_;
        cont_ = true;
      } else if (blank(b)) {
        escaped_ = false;
      } else if (b == quote_ && !escaped_) {
        if (quote_ == '"' && prefix_ == 0 && tok_.size() == 2) {
          state_ = State::empty_string;  // perhaps a text block's opener
        } else {
          emit_pending();
          token_done(false);
          state_ = State::code;
        }
      } else {
        escaped_ = cont_ = false;
      }
      return p + 1;
    case State::raw_delim:
      if (b == '(') {
        // For R"ab( the closing text is )ab" with its quote. tok_ holds the prefix and the opening
        // quote, so the delimiter begins at prefix_ + 1.
        delim_ = ")" + tok_.substr(prefix_ + 1) + "\"";
        tok_.push_back('(');
        mark(tok_abs_, tok_line_, tok_line_begin_);
        for (char ch : tok_) put(static_cast<unsigned char>(ch));
        tok_.clear();
        match_ = 0;
        state_ = State::raw;
        ++abs_;
        return p + 1;
      }
      if (blank(b) || b == '\n' || b == ')' || b == '\\' || b == '"' ||
          tok_.size() - prefix_ - 1 >= 16) {
        state_ = State::literal;  // no raw string: an ordinary literal
        return p;
      }
      tok_.push_back(static_cast<char>(b));
      ++abs_;
      return p + 1;
    case State::raw: {
      const unsigned char* q = p;
      while (q < end) {
        const unsigned char c = *q;
        put_literal_byte(c);
        if (c == '\n') newline();
        ++abs_;
        ++q;
        // A delimiter cannot hold ")", so after a mismatch a new match can begin only at the
        // current byte. With )ab" awaited, the text )a)ab" falls back to one matched byte at its
        // second ")" and then closes.
        if (c == static_cast<unsigned char>(delim_[match_])) {
          if (++match_ == delim_.size()) {
            end_token();
            token_done(false);
            state_ = State::code;
            return q;
          }
        } else {
          match_ = c == ')' ? 1 : 0;
        }
      }
      return q;
    }
    case State::empty_string:
      if (b == '"') {
        tok_.push_back('"');
        state_ = State::block_open;
        ++abs_;
        return p + 1;
      }
      emit_pending();
      token_done(false);
      state_ = State::code;
      return p;
    case State::block_open:
      if (blank(b)) {
        tok_.push_back(static_cast<char>(b));
        ++abs_;
        return p + 1;
      }
      if (b == '\n') {
        mark(tok_abs_, tok_line_, tok_line_begin_);
        for (char ch : tok_) put_literal_byte(static_cast<unsigned char>(ch));
        put_literal_byte('\n');
        tok_.clear();
        newline();
        escaped_ = false;
        quotes_ = 0;
        state_ = State::text_block;
        ++abs_;
        return p + 1;
      } else {
        // Not a text block: an empty string, then a string.
        emit_text("\"\"", 2, tok_abs_);
        token_done(false);
        tok_.erase(0, 2);
        tok_abs_ += 2;
        quote_ = '"';
        prefix_ = 0;
        escaped_ = cont_ = false;
        state_ = State::literal;
        return p;
      }
    case State::text_block: {
      const unsigned char* q = p;
      while (q < end) {
        const unsigned char c = *q;
        put_literal_byte(c);
        ++q;
        if (c == '\n') newline();
        ++abs_;
        // An escaped quote resets the count, so a backslash before three quotes leaves only two
        // counted and the block stays open.
        if (c == '\\') {
          escaped_ = !escaped_;
          quotes_ = 0;
        } else if (c == '"' && !escaped_) {
          if (++quotes_ == 3) {
            if (cr_held_) put_literal_byte(0);  // not reached: a quote flushed it
            end_token();
            token_done(false);
            state_ = State::code;
            return q;
          }
        } else {
          escaped_ = false;
          quotes_ = 0;
        }
      }
      return q;
    }
    case State::block_comment: {
      const unsigned char* q = p;
      while (q < end) {
        const unsigned char c = *q;
        // A star waits for the next byte, which may close the comment. Otherwise it is written,
        // unless it was the first thing on a further line, where it counts as layout. In "** x" on
        // such a line the second star is kept.
        if (star_) {
          if (c == '/') {
            out_.canon += "*/\n";
            ++abs_;
            glued_ = false;
            piece_start_ = true;
            state_ = State::code;
            return q + 1;
          }
          star_ = false;
          if (!lead_star_) out_.canon.push_back('*');
          lead_star_ = false;
        }
        if (c == '*') {
          star_ = true;
          lead_star_ = lead_;
          lead_ = false;
        } else if (c == '\n') {
          newline();
          lead_ = true;
        } else if (!blank(c)) {
          lead_ = false;
          // The run of text up to the next blank, star or line end.
          const unsigned char* r = q;
          while (r<end&& * r> ' ' && *r != '*') ++r;
          // Nothing was taken, so this is a control byte, and put() doubles it if it is byte 1.
          // Longer runs hold only bytes above the blank and need no escaping.
          if (r == q) {
            put(c);
            ++r;
          } else {
            out_.canon.append(reinterpret_cast<const char*>(q), r - q);
          }
          abs_ += r - q;
          q = r;
          continue;
        }
        ++abs_;
        ++q;
      }
      return q;
    }
    case State::line_comment: {
      if (b == '\n') {
        if (cont_) {
          newline();
          cont_ = false;
          ++abs_;
          return p + 1;
        }
        // The line feed is not consumed: code_byte() must still see it to end a directive and
        // reset the flags of the line.
        end_token();
        glued_ = false;
        piece_start_ = true;
        state_ = State::code;
        return p;
      }
      if (blank(b)) {
        ++abs_;
        return p + 1;
      }
      // The run of text up to the next blank or line end.
      const unsigned char* q = p;
      while (q<end&& * q> ' ') ++q;
      if (q == p) {
        put(b);
        q = p + 1;
      } else {
        out_.canon.append(reinterpret_cast<const char*>(p), q - p);
      }
      cont_ = q[-1] == '\\';
      abs_ += q - p;
      return q;
    }
    case State::sql:
      sql_byte(b);
      ++abs_;
      return p + 1;
  }
  code_byte(b);
  ++abs_;
  return p + 1;
}

// SQL: the words of a statement, white space outside quotes between them,
// quoted parts byte for byte, and a mark for each line break. Where the
// statement ends follows the precompiler's rules: at a ";" outside quotes
// and comments, and a PL/SQL block at the ";" after END-EXEC.

void Lexer::sql_end_word() {
  if (!in_word_) return;
  end_token();
  in_word_ = false;
}

void Lexer::sql_word_byte(unsigned char b, bool literal) {
  if (!in_word_) {
    // Line breaks wait for the next word, so those at the end of a text leave no tokens. "a", two
    // line ends and "b" give four tokens: a, two break marks, b.
    for (; breaks_ > 0; --breaks_) {
      mark_here();
      out_.canon += "\x01L\n";
    }
    mark_here();
    in_word_ = true;
  }
  if (literal) {
    put_literal_byte(b);
  } else {
    put(b);
  }
}

// Follows the first words of a statement to see whether it is a PL/SQL block. AT, a name, EXECUTE
// and BEGIN take head_ through 1, 2 and 3 to -2, a block; a word that does not fit gives -1, an
// ordinary statement. A word too long for head_word_ is read as empty and matches none.
void Lexer::head_end_word() {
  if (head_n_ == 0) return;
  std::string_view w(head_word_, head_n_ <= sizeof head_word_ ? head_n_ : 0);
  head_n_ = 0;
  switch (head_) {
    case 0:
      head_ = w == "AT" ? 1 : w == "EXECUTE" ? 3 : -1;
      break;
    case 1:
      head_ = 2;
      break;
    case 2:
      head_ = w == "EXECUTE" ? 3 : -1;
      break;
    case 3:
      head_ = w == "BEGIN" || w == "DECLARE" ? -2 : -1;
      break;
    default:
      break;
  }
}

void Lexer::head_feed(unsigned char b) {
  if (head_ < 0) return;
  if (b == ' ' || b == '\t' || b == '\n' || b == ';') return head_end_word();
  if (head_n_ < sizeof head_word_) head_word_[head_n_] = static_cast<char>(upper(b));
  ++head_n_;
}

// A quote or a comment ends the opening words. A statement not yet known as a block is then an
// ordinary one, but a head_ of -2 stays.
void Lexer::head_stop() {
  head_end_word();
  if (head_ >= 0) head_ = -1;
}

// Keeps the end of the current line with each run of blanks as one. When the buffer is full its
// oldest 16 bytes go, as only the last word matters.
void Lexer::tail_push(unsigned char b) {
  const bool is_blank = b == ' ' || b == '\t';
  if (is_blank && tail_blank_) return;
  tail_blank_ = is_blank;
  if (tail_n_ == sizeof tail_) {
    std::memmove(tail_, tail_ + 16, sizeof tail_ - 16);
    tail_n_ -= 16;
    tail_full_ = true;
  }
  tail_[tail_n_++] = is_blank ? ' ' : static_cast<char>(b);
}

// Whether the line so far ends in the word END-EXEC, blanks after it allowed.
bool Lexer::tail_ends_in_end_exec() const {
  std::size_t n = tail_n_;
  if (n > 0 && tail_[n - 1] == ' ') --n;
  if (n < 8 || !same_word(std::string_view(tail_ + n - 8, 8), "END-EXEC")) return false;
  if (n == 8) return true;
  return !sql_word_char(static_cast<unsigned char>(tail_[n - 9]));
}

void Lexer::sql_byte(unsigned char b) {
  // Taken before the switch changes sql_, so a closing quote still counts as quoted and an opening
  // one as plain text.
  const bool quoted = sql_ == Sql::string || sql_ == Sql::name;
  if (b == '\r') {
    if (quoted) {
      sql_word_byte(b, true);
    } else {
      sql_end_word();
    }
    return;
  }
  if (b == '\n') {
    if (sql_ == Sql::text) {
      head_feed('\n');
      // The tail is cleared at each line end, so an END-EXEC that ends this line is remembered for
      // a ";" on the next. Any other byte but a blank forgets it.
      if (head_ == -2) end_exec_ = tail_ends_in_end_exec();
    }
    if (sql_ == Sql::line_comment) sql_ = Sql::text;
    if (quoted) {
      sql_word_byte(b, true);
    } else {
      sql_end_word();
      ++breaks_;
    }
    newline();
    tail_n_ = 0;
    tail_full_ = tail_blank_ = false;
    sql_prev_ = '\n';
    return;
  }
  unsigned char prev = b;
  bool done = false;
  switch (sql_) {
    case Sql::text:
      if (b == ';') {
        head_feed(';');
        // The ";" is not in the tail yet. In a block holding "x := 1; END; END-EXEC;" the first
        // two semicolons pass and the third ends the statement.
        done = head_ != -2 || end_exec_ || tail_ends_in_end_exec();
      } else if (b == '\'') {
        sql_ = Sql::string;
        head_stop();
      } else if (b == '"') {
        sql_ = Sql::name;
        head_stop();
      } else if (b == '*' && sql_prev_ == '/') {
        sql_ = Sql::comment;
        head_stop();
        prev = 0;  // "/*/" does not close
      } else if (b == '-' && sql_prev_ == '-') {
        sql_ = Sql::line_comment;
        head_stop();
      } else {
        head_feed(b);
      }
      if (b != ' ' && b != '\t') end_exec_ = false;
      break;
    case Sql::string:
      // A doubled quote closes the string and opens it again at once, with no blank between, so it
      // stays within the same word.
      if (b == '\'') sql_ = Sql::text;
      break;
    case Sql::name:
      if (b == '"') sql_ = Sql::text;
      break;
    case Sql::comment:
      if (b == '/' && sql_prev_ == '*') {
        sql_ = Sql::text;
        prev = 0;
      }
      break;
    case Sql::line_comment:
      break;
  }
  sql_prev_ = prev;
  tail_push(b);
  if (quoted) {
    sql_word_byte(b, true);
  } else if (blank(b)) {
    sql_end_word();
  } else {
    sql_word_byte(b, false);
  }
  if (done) {
    sql_end_word();
    breaks_ = 0;
    state_ = State::code;
    token_done(true);
    glued_ = true;
    exec_ = 0;
  }
}

// A quote that the end of the text leaves open takes no line end at its
// end: the formatter ends its last line, which the source may not have.
void Lexer::drop_open_line_ends() {
  // Bytes before out_.done have been compared and must stay. The test of the third byte from the
  // end keeps a doubled byte 1 followed by the letter n, which is text and not a line-end mark.
  std::string& c = out_.canon;
  while (c.size() >= out_.done + 2 && c.size() >= 2 && c[c.size() - 2] == '\x01' &&
         c.back() == 'n' && (c.size() < 3 || c[c.size() - 3] != '\x01'))
    c.resize(c.size() - 2);
}

void Lexer::finish() {
  // The bytes after a failed quote are lexed again and may leave another token open, so the loop
  // handles the new state. It ends because each round has fewer bytes left.
  for (;;) {
    switch (state_) {
      case State::code:
        break;
      case State::word:
        end_word(-1);
        if (state_ == State::sql) continue;
        break;
      case State::number:
      case State::punct:
        emit_pending();
        break;
      case State::number_quote:
        emit_pending();
        // Number and quote become two tokens here, since no byte follows that could make the quote
        // a separator.
        tok_abs_ = abs_ - 1;
        tok_ = "'";
        emit_pending();
        break;
      case State::backslash:
        emit_text("\\", 1, bs_abs_);
        break;
      case State::spliced:
        break;
      case State::literal:
      case State::raw_delim:
      case State::block_open:
        if (state_ == State::block_open) {
          emit_text("\"\"", 2, tok_abs_);
          tok_.erase(0, 2);
          tok_abs_ += 2;
          prefix_ = 0;
        }
        // fail_literal() splits off the prefix and the quote for an unfinished raw delimiter just
        // as for an ordinary literal.
        state_ = State::literal;
        fail_literal();
        continue;
      case State::empty_string:
        emit_pending();
        break;
      case State::raw:
      case State::text_block:
        cr_held_ = false;
        drop_open_line_ends();
        end_token();
        break;
      case State::block_comment:
        if (star_ && !lead_star_) out_.canon.push_back('*');
        end_token();
        break;
      case State::line_comment:
        end_token();
        break;
      case State::sql:
        cr_held_ = false;
        if (sql_ == Sql::string || sql_ == Sql::name) drop_open_line_ends();
        sql_end_word();
        break;
    }
    break;
  }
  state_ = State::code;
  // A last line without a line feed gets the same empty token that code_byte() writes, so it
  // compares equal to a directive whose line is ended.
  if (directive_) {
    mark_here();
    end_token();
    directive_ = false;
  }
}

}  // namespace ondrel::verify
