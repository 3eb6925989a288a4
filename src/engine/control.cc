// Parentheses: heads of if, for, while and the like, and the indent of a
// body that follows its head on the next line without braces.
#include "engine/formatter.h"

namespace ondrel {

void Formatter::on_open_paren() {
  append('(');
  ++paren;
  if (lookup(w_for)) {
    for_header();
    --paren;  // the scan took the header's ")"
    indent_puts();
    if (getnl()) {
      peek = '\n';
      add_pending();
      at(ind, level) = 0;
    }
  } else if (lookup(w_if_)) {
    indent_puts();
    gotif();  // taken after the flush, for a later else
  }
}

void Formatter::on_close_paren() {
  --paren;
  append(')');
  indent_puts();
  if (getnl()) {
    peek = '\n';
    if (paren != 0) {
      a_flg = 1;  // still inside parentheses: a continuation line
    } else if (tabs > 0) {
      add_pending();  // a head whose body is on the next line
      at(ind, level) = 0;
    }
  }
}

}  // namespace ondrel
