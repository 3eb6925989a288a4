// The tokens of one side of the comparison, as a C, C++ or Java compiler
// and the Pro*C precompiler see them, made from raw bytes fed in pieces.
// This lexer is written apart from the formatter on purpose: sharing its
// code would share its faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::verify {

// The token stream of one side in a canonical form, to be compared byte
// for byte with the other side's: each token is followed by a line feed,
// which no token holds (a line feed inside one is written \x01 n, a byte 1
// as \x01 \x01). Comments count by their text without white space; a
// directive's end is an empty token; an SQL line break and a backslash that
// joins two lines are marked with \x01 L and \x01 J, and a line of a
// comment that both sides hold alike and that was not lexed with \x01 S.
struct Tokens {
  std::string canon;
  std::size_t done = 0;     // bytes of canon already compared with the other side
  bool cut_inside = false;  // canon begins in the middle of its first token
  // Where each token of canon begins, for the report of a difference:
  // columns by token, lines by the first token that begins on each.
  std::vector<std::uint32_t> columns;
  std::uint64_t first_token = 0;  // the index of columns[0] and of canon's first token
  struct LineMark {
    std::uint64_t line, token;
  };
  std::vector<LineMark> lines;
  std::uint64_t count = 0;  // tokens begun
  std::uint64_t last_line = 0;
};

class Lexer {
 public:
  explicit Lexer(Tokens& out) : out_(out) {}
  void feed(const char* data, std::size_t n);
  // The end of the text: what is still open is taken as it stands.
  void finish();
  // 1 at the start of a line of code, 2 at the start of a further line of
  // a block comment, in a state that a line of plain text leaves as it
  // found it; 0 elsewhere.
  int resting() const {
    if (held_z_ > 0 || abs_ != line_begin_) return 0;
    if (state_ == State::code && !directive_ && exec_ == 0 && !line_has_token_ && piece_start_ &&
        !glued_)
      return 1;
    if (state_ == State::block_comment && lead_ && !star_ && !lead_star_) return 2;
    return 0;
  }
  // At a line start of code in the state of a text's start, but for where
  // it stands: what follows lexes as a text of its own would.
  bool fresh() const { return resting() == 1 && !cr_held_; }
  // Passes over `lines` whole lines that the other side holds as well,
  // `n` bytes with their line ends, when resting() says it may.
  void skip_lines(std::size_t n, std::size_t lines) {
    abs_ += n;
    line_ += lines;
    line_begin_ = abs_;
  }
  // Between tokens of code, outside a directive: the state that runs of
  // plain code leave as they find it but for the flags skip_code() sets.
  bool between_tokens() const {
    return held_z_ == 0 && state_ == State::code && !directive_ && exec_ == 0;
  }
  // Passes over white space and a run of plain code that the other side
  // holds as well: `lines` line ends, then, if `last` is not 0, code that
  // ends in the single-byte token `last`, `n` bytes in all.
  void skip_code(std::size_t n, std::size_t lines, std::uint64_t line_begin_after,
                 unsigned char last, bool ends_blank) {
    abs_ += n;
    if (lines > 0) {
      line_ += lines;
      line_begin_ = line_begin_after;
      line_has_token_ = false;
      piece_start_ = true;
    }
    if (last != 0) {
      line_has_token_ = true;
      piece_start_ = last == ';' || last == '{' || last == '}' || last == ')';
    }
    glued_ = last != 0 && !ends_blank;
  }
  // Where the text ends, for a difference at the end of one side.
  std::uint64_t line() const { return line_; }
  std::uint64_t column() const { return abs_ - line_begin_ + 1; }
  std::uint64_t offset() const { return abs_; }

 private:
  enum class State {
    code,
    word,
    number,
    number_quote,
    punct,
    backslash,
    spliced,
    literal,
    raw_delim,
    raw,
    empty_string,
    block_open,
    text_block,
    block_comment,
    line_comment,
    sql,
  };
  enum class Sql { text, string, name, comment, line_comment };

  void run(const unsigned char* p, const unsigned char* end);
  const unsigned char* step(const unsigned char* p, const unsigned char* end);
  const unsigned char* code_run(const unsigned char* p, const unsigned char* end);
  void newline();

  // Tokens.
  void mark(std::uint64_t abs, std::uint64_t line, std::uint64_t line_begin);
  void mark_here() { mark(abs_, line_, line_begin_); }
  void start_pending() {
    tok_abs_ = abs_;
    tok_line_ = line_;
    tok_line_begin_ = line_begin_;
    tok_.clear();
  }
  void emit_pending();
  void emit_text(const char* text, std::size_t n, std::uint64_t abs);
  void end_token() { out_.canon.push_back('\n'); }
  void put(unsigned char b);
  void put_literal_byte(unsigned char b);
  void token_done(bool piece_boundary);
  void code_byte(unsigned char b);
  void end_word(int next);
  void end_punct();
  void fail_literal();
  void refeed(const std::string& bytes, std::uint64_t abs);
  void drop_open_line_ends();

  // SQL.
  void sql_byte(unsigned char b);
  void sql_word_byte(unsigned char b, bool literal);
  void sql_end_word();
  void head_feed(unsigned char b);
  void head_end_word();
  void head_stop();
  bool tail_ends_in_end_exec() const;
  void tail_push(unsigned char b);

  Tokens& out_;
  State state_ = State::code;
  std::uint64_t held_z_ = 0;  // Ctrl-Z bytes that may end the text

  // Where the byte being looked at stands.
  std::uint64_t abs_ = 0, line_ = 1, line_begin_ = 0;

  // A token being collected, and where it began.
  std::string tok_;
  std::uint64_t tok_abs_ = 0, tok_line_ = 1, tok_line_begin_ = 0;

  // The logical line: whether a token stood on it yet, whether it is a
  // directive, and whether the last byte was part of a token (for a
  // backslash that joins two lines without a blank).
  bool line_has_token_ = false;
  bool directive_ = false;
  bool glued_ = false;
  std::uint64_t bs_abs_ = 0;  // the stray backslash being looked at
  bool bs_glued_ = false;

  // Whether a statement may begin here ("EXEC SQL" first in its piece),
  // and how far the words EXEC, a blank and SQL have come.
  bool piece_start_ = true;
  int exec_ = 0;

  // Literals.
  unsigned char quote_ = 0;
  bool escaped_ = false, cont_ = false, cr_held_ = false;
  std::size_t prefix_ = 0;  // the bytes of tok_ before the quote
  std::string delim_;       // a raw string's ")delim\""
  std::size_t match_ = 0;
  int quotes_ = 0;

  // Block comments: a star not yet written, whether it leads its line,
  // and whether the line's leading white space is still being skipped.
  bool star_ = false, lead_star_ = false, lead_ = false;

  // SQL statements.
  Sql sql_ = Sql::text;
  bool in_word_ = false;
  std::uint64_t breaks_ = 0;    // line breaks not yet marked
  unsigned char sql_prev_ = 0;  // the byte before, for "/*", "*/" and "--"
  int head_ = 0;                // the first words: 0 to 3 open, -1 no block, -2 a block
  char head_word_[8] = {};
  std::size_t head_n_ = 0;
  bool end_exec_ = false;
  char tail_[32] = {};  // the line so far, its runs of blanks as one
  std::size_t tail_n_ = 0;
  bool tail_full_ = false, tail_blank_ = false;
};

}  // namespace ondrel::verify
