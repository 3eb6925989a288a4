// The for header is read whole, so that its semicolons and parentheses
// make no layout.
#include "engine/formatter.h"

namespace ondrel {

// What the header scan looks at, or get_string() itself.
constexpr Stops kHeaderPlain("\\\"'\n;()/");
constexpr Stops kInString("\"\\");
constexpr Stops kInChar("'\\");
constexpr Stops kInLineComment("\n");
// Only a "*" right before a "/" closes a block comment: the run's last byte
// tells.
constexpr Stops kInBlockComment("/\n");

// Scans to the first ";", then to the ")" that closes the header. A header
// whose own ")" comes before any ";" (a range for) ends there. Stops at the
// end of the input.
void Formatter::for_header() {
  ct = 0;
  do {
    c = get_string();
    if (c == kEnd) return;
    if (c == '(') {
      ++ct;
    } else if (c == ')') {
      if (ct == 0) return;
      --ct;
    }
  } while (c != ';');
  ct = 0;
  for (;;) {
    c = get_string();
    if (c == kEnd) return;
    if (c == '(') {
      ++ct;
    } else if (c == ')') {
      if (ct == 0) return;
      --ct;
    }
  }
}

// Copies the header into the line buffer and hands back only what the scan
// looks at: no line end, no escaped character and nothing of a literal or a
// comment.
int Formatter::get_string() {
  for (;;) {
    // Nothing in the header is written before its end but through the line
    // ends in it; writing a long header sooner writes the same bytes, since
    // only its first flush can write indentation.
    if (j > kEarly) indent_puts();
    take_run(kHeaderPlain);
    int ch = getchr();
    if (ch == kEnd) return kEnd;
    append(ch);
    if (ch == '\\') {
      ch = getchr();
      if (ch == kEnd) return kEnd;
      append(ch);
    } else if (ch == '\'' && digit_separator(j - 1)) {
      return ch;
    } else if (ch == '"' || ch == '\'') {
      int raw = ch == '"' && raw_prefix(j - 1) ? raw_literal(false) : 0;
      if (raw < 0) return kEnd;
      while (raw == 0) {
        if (j > kEarly) indent_puts();
        // One call per quote, so that each scan is compiled for its own
        // stop bytes rather than reading them from the table in the loop.
        if (ch == '"' ? take_run(kInString) : take_run(kInChar)) cc = last_char;
        cc = getchr();
        if (cc == kEnd) return kEnd;
        append(cc);
        if (cc == '\\') {
          cc = getchr();
          if (cc == kEnd) return kEnd;
          append(cc);
        } else if (cc == ch) {
          break;
        }
      }
    } else if (ch == '\n') {
      // Later header lines keep their own indentation, and what follows the
      // header is a continuation.
      indent_puts();
      a_flg = 1;
    } else if (ch == '/' && (peek = getchr()) != kEnd && (peek == '/' || peek == '*')) {
      // Nothing in a comment counts: a ")" or ";" there ended the header or
      // a clause and brought the rest of the comment out as code.
      if (!header_comment()) return kEnd;
    } else {
      return ch;
    }
  }
}

// Copies a comment in a header, its opener's second character waiting in
// `peek`, as it stands: its lines are header lines. A line comment goes on
// over a backslash at a line end, as a compiler splices the lines; its own
// line end is left to the header. False at the end of the input.
bool Formatter::header_comment() {
  bool line = peek == '/';
  append(peek);
  peek = kNone;
  bool star = false;
  for (;;) {
    if (j > kEarly) indent_puts();
    // One call per table, so that each scan is compiled for its own stop
    // bytes.
    if (line) {
      if (take_run(kInLineComment)) cc = last_char;
    } else if (take_run(kInBlockComment)) {
      star = (cc = last_char) == '*';
    }
    cc = getchr();
    if (cc == kEnd) return false;
    if (line && cc == '\n' && p_char != '\\') {
      peek = '\n';
      return true;
    }
    append(cc);
    if (cc == '\n') {
      indent_puts();
      a_flg = 1;
    }
    if (!line && star && cc == '/') return true;
    star = cc == '*';
  }
}

}  // namespace ondrel
