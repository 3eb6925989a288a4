// Colons, conditional expressions, literals, preprocessor lines, backslashes
// and slashes.
#include "engine/formatter.h"

namespace ondrel {

constexpr Stops kRestOfLine("\n");
constexpr Stops kInString("\"\\\n");
constexpr Stops kInChar("'\\\n");

void Formatter::on_colon() {
  append(':');
  peek = getchr();
  if (peek == ':') {
    // The scope operator stays inside its line.
    indent_puts();
    put(':');
    peek = kNone;
    return;
  }
  if (q_flg == LineState::kUnknown) {
    if (q_guess == LineState::kUnknown) {
      guessed_wrong = true;
    } else {
      q_flg = q_guess;
      q_taken = true;
    }
  }
  if (q_flg == 1) {
    q_flg = 0;  // the colon of a conditional expression
    return;
  }
  if (lookup(w_ds)) {
    // case and default stand one level further out than their code.
    --tabs;
    indent_puts();
    ++tabs;
  } else {
    s_flg = 0;  // other labels go to column 0
    indent_puts();
  }
  if (peek == ';') {
    put(';');
    peek = kNone;
  }
  getnl();
  indent_puts();
  put('\n');
  s_flg = 1;
}

void Formatter::on_question() {
  q_flg = 1;
  append('?');
}

// A literal is copied untouched up to its closing quote.
void Formatter::on_quote() {
  if (c == '\'' && digit_separator(j)) return on_ordinary();
  // `c` is the comment reader's once a comment follows the literal.
  const int quote = c;
  append(c);
  const std::uint64_t open_at = quote_offset();
  int raw = quote == '"' && raw_prefix(j - 1) ? raw_literal(true) : 0;
  if (raw < 0) {
    if (any_length) literal_left_open(open_at);
    overflow_report();  // never closed, as an ordinary literal
    throw Abort{Status::too_long};
  }
  if (raw == 0) {
    int open = j;
    ordinary_literal();
    // An empty string right before a third quote may open a text block.
    if (quote == '"' && j == open + 1 && (peek = getchr()) == '"') {
      peek = kNone;
      text_block();
    }
  }
  if (getnl()) {
    l_char = quote;
    peek = '\n';
  }
}

// The rest of a literal whose opening quote, in `c`, is in the piece.
void Formatter::ordinary_literal() {
  const std::uint64_t open_at = quote_offset();
  int lines = 0;  // line ends in the literal so far
  for (;;) {
    // Plain characters of the literal, as far as the overflow check lets
    // them in one by one.
    // (One call per quote, so that each scan is compiled for its own stop
    // bytes.)
    if (any_length) {
      if (c == '"' ? take_run(kInString) : take_run(kInChar)) cc = last_char;
    } else if (j <= 246 && (c == '"' ? take_run(kInString, 247 - j) : take_run(kInChar, 247 - j))) {
      cc = last_char;
    }
    cc = getchr();
    if (data_crs && crs()) append_crs();
    if (cc == c) break;
    if (cc == kEnd) {
      if (any_length) literal_left_open(open_at);
      // Never closed: reported as a literal too long, with what it holds.
      overflow_report();
      throw Abort{Status::too_long};
    }
    if (!any_length && ck_MAXLEN()) throw Abort{Status::too_long};
    append(cc);
    if (cc == '\\') {
      cc = getchr();
      if (cc == kEnd) continue;
      if (data_crs && crs()) append_crs();
      append(cc);
    } else if (cc == '\n' && any_length && p_char != '\\') {
      // A bare line end in a literal is no C, C++ or Java: a stray quote,
      // after which the rest of the file would be read as a literal.
      literal_left_open(open_at);
    }
    if (cc == '\n') {
      // The literal's next line goes on as it stands; from its second line
      // on the text is data up to its line end.
      if (lines++ > 0) keep_data();
      indent_puts();
    }
  }
  append(cc);
}

constexpr Stops kBlockText("\"\\");

// After `""` with a third quote waiting: when blanks at most and the line end
// follow it, a text block is copied untouched up to its closing `"""`;
// otherwise the third quote opens an ordinary literal, as it would have.
void Formatter::text_block() {
  const std::uint64_t open_at = quote_offset();
  append('"');
  int ch;
  while ((ch = getchr()) == ' ' || ch == '\t') {
    if (!any_length && ck_MAXLEN()) throw Abort{Status::too_long};
    append(ch);
  }
  peek = ch;
  if (ch != '\n') return ordinary_literal();
  blanks_end_line();  // the blanks after the opening quotes are not in the text
  int quotes = 0;
  for (;;) {
    if (j > kEarly) {
      keep_data();
      indent_puts();
    }
    if (quotes == 0 && take_run(kBlockText)) cc = last_char;
    cc = getchr();
    if (cc == kEnd) {
      if (any_length) literal_left_open(open_at);
      overflow_report();  // never closed, as an ordinary literal
      throw Abort{Status::too_long};
    }
    if (data_crs && crs()) append_crs();
    append(cc);
    if (cc == '\\') {
      cc = getchr();
      if (data_crs && crs()) append_crs();
      if (cc != kEnd) append(cc);
      quotes = 0;
    } else if (cc == '"') {
      if (++quotes == 3) {
        keep_data();
        return;
      }
    } else {
      quotes = 0;
    }
  }
}

// Whether the quote at position q of the piece opens a raw literal: it
// stands behind R, u8R, uR, UR or LR, and no identifier goes on in front.
bool Formatter::raw_prefix(int q) const {
  if (q < 1 || string[q - 1] != 'R') return false;
  int p = q - 1;
  if (p >= 1 && (string[p - 1] == 'u' || string[p - 1] == 'U' || string[p - 1] == 'L')) {
    --p;
  } else if (p >= 2 && string[p - 1] == '8' && string[p - 2] == 'u') {
    p -= 2;
  }
  return p == 0 || !word_char(string[p - 1]);
}

// Whether a "'" at position q of the piece separates digits: it comes right
// after a letter or digit of a token that begins with a digit (1'000,
// 0xFF'FF), where u8'a' and L'a' begin literals.
bool Formatter::digit_separator(int q) const {
  if (q < 1 || !word_char(string[q - 1]) || string[q - 1] == '_') return false;
  int k = q - 1;
  while (k > 0 && (word_char(string[k - 1]) || string[k - 1] == '.' || string[k - 1] == '\'')) --k;
  if (string[k] == '.' && k + 1 < q) ++k;
  return string[k] >= '0' && string[k] <= '9';
}

constexpr Stops kRawText(")");

// Copies a raw literal after its opening quote (in the piece) up to its
// ")delimiter" and closing quote, whatever it holds and however long it is.
// Returns 1 when it is copied, -1 when the input ends inside it, and 0 when
// no delimiter and "(" follow: it is an ordinary literal then, whose next
// character is left in `peek`. With `checked`, the delimiter is let into the
// piece under the overflow check, as an ordinary literal's characters are.
int Formatter::raw_literal(bool checked) {
  char delim[16];
  int n = 0;
  for (;;) {
    int ch = getchr();
    if (ch == '(') break;
    if (n == 16 || ch == kEnd || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' ||
        ch == '\f' || ch == ')' || ch == '\\' || ch == '"') {
      peek = ch;
      return 0;
    }
    if (checked && !any_length && ck_MAXLEN()) throw Abort{Status::too_long};
    append(ch);
    delim[n++] = static_cast<char>(ch);
  }
  append('(');
  int k = -1;  // characters of the delimiter matched after a ")"; -1: none
  for (;;) {
    // Streamed: a long literal is written as it goes, behind what its line
    // was due.
    if (j > kEarly) {
      keep_data();
      indent_puts();
    }
    if (k < 0 && take_run(kRawText)) cc = last_char;
    int ch = getchr();
    if (ch == kEnd) return -1;
    if (data_crs && crs()) append_crs();
    append(ch);
    if (k == n && ch == '"') {
      keep_data();
      return 1;
    }
    if (k >= 0 && k < n && ch == delim[k]) {
      ++k;
    } else {
      k = ch == ')' ? 0 : -1;
    }
  }
}

constexpr Stops kDirectiveCode("\n\"'/");
constexpr Stops kDirectiveString("\n\"\\");
constexpr Stops kDirectiveChar("\n'\\");
constexpr Stops kDirectiveComment("\n*");

// A preprocessor line is written whole, without indentation. It goes on
// over a backslash at the end of a line (blanks after it allowed), and over
// the line ends of a block comment opened in it, as a compiler reads it.
void Formatter::on_hash() {
  // Written without indentation: early flushes then write the same bytes.
  s_flg = 0;
  append('#');
  enum { code, quoted, block, line } state = code;
  int quote = 0;
  // In a comment: 0, or 1 after a "*", 2 after a "*" and a backslash
  // (blanks after it allowed), 3 after those and a line end. A "/" closes
  // the comment after 1 and 3 only, as the spliced text reads.
  int star = 0;
  bool ended = false;
  for (;;) {
    // After a star in a comment the next character is looked at alone. One
    // call per table, so that each scan is compiled for its own stop bytes.
    std::size_t n = 0;
    if (state == code) {
      n = take_run(kDirectiveCode);
    } else if (state == quoted) {
      n = quote == '"' ? take_run(kDirectiveString) : take_run(kDirectiveChar);
    } else if (state == line) {
      n = take_run(kRestOfLine);
    } else if (star == 0) {
      n = take_run(kDirectiveComment);
    }
    if (n > 0) {
      cc = last_char;
      if (j > kEarly) indent_puts();
    }
    cc = getchr();
    if (cc == kEnd) break;
    // p_char is the last character before the line end but blanks. The
    // directive's own line end is written on its own, after it: nothing is
    // open there.
    if (cc == '\n' && p_char != '\\' && state != block) {
      ended = true;
      break;
    }
    if (cc == '\n') blanks_end_line();  // a continued line ends in no blank
    append(cc);
    if (cc == '\n') {
      if (state == block) star = star == 2 ? 3 : 0;
      continue;
    }
    if (state == code) {
      if (cc == '/') {
        int next = getchr();
        if (next == '*' || next == '/') {
          append(next);
          state = next == '*' ? block : line;
          star = 0;
        } else {
          peek = next;
        }
      } else if (cc == '\'' && digit_separator(j - 1)) {
        // a digit separator
      } else if (cc == '"' && raw_prefix(j - 1)) {
        int raw = raw_literal(false);
        if (raw < 0) break;
        if (raw == 0) {
          state = quoted;
          quote = cc;
        }
      } else if (cc == '"' || cc == '\'') {
        state = quoted;
        quote = cc;
      }
    } else if (state == quoted) {
      if (cc == '\\') {
        cc = getchr();
        if (cc == kEnd) break;
        append(cc);  // a line end here goes on with the literal
      } else if (cc == quote) {
        state = code;
      }
    } else if (state == block) {
      if ((star == 1 || star == 3) && cc == '/') {
        state = code;
        star = 0;
      } else if (cc == '*') {
        star = 1;
      } else if (cc == '\\') {
        star = star == 1 || star == 3 ? 2 : 0;
      } else if (star != 2 || (cc != ' ' && cc != '\t')) {
        star = 0;
      }
    }
  }
  s_flg = 0;
  indent_puts();
  if (ended) put('\n');
  s_flg = 1;
}

void Formatter::on_backslash() {
  append('\\');
  int ch = getchr();
  if (ch != kEnd) append(ch);
}

void Formatter::on_slash() {
  append('/');
  peek = getchr();
  if (peek == '/') {
    append('/');
    peek = kNone;
    cpp_comment();
    put('\n');
  } else if (peek == '*') {
    // The code in front of the comment is written first, with the blanks
    // that part it from the comment.
    truncate(j - 1);
    bool behind = !s_flg || j > 0;
    indent_puts();
    append('/');
    append('*');
    peek = kNone;
    comment(behind);
  }
}

}  // namespace ondrel
