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
  if (sql_flg) return sql_colon();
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
  // `c` is the comment reader's once a comment follows the literal.
  const int quote = c;
  append(c);
  for (;;) {
    // Plain characters of the literal, as far as the overflow check lets
    // them in one by one.
    // (One call per quote, so that each scan is compiled for its own stop
    // bytes.)
    if (j <= 246 && (c == '"' ? take_run(kInString, 247 - j) : take_run(kInChar, 247 - j)))
      cc = last_char;
    cc = getchr();
    if (cc == c) break;
    if (cc == kEnd) {
      // Never closed: reported as a literal too long, with what it holds.
      overflow_report();
      throw Abort{Status::too_long};
    }
    if (ck_MAXLEN()) throw Abort{Status::too_long};
    append(cc);
    if (cc == '\\') {
      cc = getchr();
      if (cc == kEnd) continue;
      append(cc);
    }
    if (cc == '\n') {
      indent_puts();
      s_flg = 1;
    }
  }
  append(cc);
  if (getnl()) {
    l_char = quote;
    peek = '\n';
  }
}

// A preprocessor line is written whole, without indentation.
void Formatter::on_hash() {
  append('#');
  for (;;) {
    if (take_run(kRestOfLine)) {
      cc = last_char;
      if (j > kEarly) {
        // Written without indentation either way: the same bytes, sooner.
        s_flg = 0;
        indent_puts();
      }
    }
    cc = getchr();
    if (cc == kEnd) break;
    append(cc);
    if (cc == '\n') break;
  }
  s_flg = 0;
  indent_puts();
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
