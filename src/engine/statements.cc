// Blanks, line ends, semicolons, braces and ordinary characters: the block
// structure of the code and most of its line breaks.
#include "engine/formatter.h"

namespace ondrel {

void Formatter::on_blank() {
  if (lookup(w_else)) {
    // "else " is written at the level of its if; what follows stays on the line.
    gotelse();
    append(c);
    indent_puts();
    s_flg = 0;
    return;
  }
  // Blanks that start an output line are the input's own indentation: dropped.
  if (!s_flg || j > 0) append(c);
  if (lookdown(w_execsql)) sql_statement();
}

void Formatter::on_newline() {
  if (sql_at_line_end()) return;
  e_flg = lookup(w_else);
  if (e_flg) gotelse();
  indent_puts();  // an empty piece also ends a pending continuation
  put('\n');
  s_flg = 1;
  if (e_flg) {
    add_pending();  // the body of a bare else, on the next line
  } else if (p_char == l_char) {
    a_flg = 1;  // the line stopped in the middle of an expression
  }
}

// A ";" always ends the output line; blanks or a comment after it stay on it.
void Formatter::on_semi() {
  append(';');
  indent_puts();
  end_pending();
  getnl();  // takes the line end too, if it comes next
  indent_puts();
  put('\n');
  s_flg = 1;
  end_if();
}

void Formatter::on_open_brace() {
  if (lookup(w_else)) gotelse();
  at(s_if_lev, c_level) = if_lev;
  at(s_if_flg, c_level) = if_flg;
  if_flg = 0;
  if_lev = 0;
  ++c_level;
  // A brace alone on its line takes back one pending indent, so it sits
  // under its head.
  int& p = at(p_flg, level);
  if (s_flg == 1 && p != 0) {
    --p;
    --tabs;
  }
  append('{');
  indent_puts();
  getnl();
  indent_puts();
  put('\n');
  ++tabs;
  s_flg = 1;
  if (at(p_flg, level) > 0) {
    // The indents still open are held by this brace until it closes.
    at(ind, level) = 1;
    ++level;
    at(s_level, level) = c_level;
  }
}

void Formatter::on_close_brace() {
  if (c_level > 0) {
    --c_level;
    if_lev = at(s_if_lev, c_level) - 1;
    if (if_lev < 0) if_lev = 0;
    if_flg = at(s_if_flg, c_level);
  } else {
    // More closing braces than opening ones: there is no saved if state.
    if_lev = 0;
    if_flg = 0;
  }
  // A brace behind code keeps the source's gap; one that begins its output
  // line is indented.
  bool start = s_flg && j == 0;
  indent_puts();
  --tabs;
  if (start) {
    p_tabs();
  } else {
    floor_tabs();
  }
  peek = getchr();
  if (peek == ';') {
    put("};", 2);
    peek = kNone;
  } else {
    put('}');
  }
  getnl();
  indent_puts();
  put('\n');
  s_flg = 1;
  if (c_level < at(s_level, level) && level > 0) --level;
  int& held = at(ind, level);
  if (held != 0) {
    tabs -= at(p_flg, level);
    at(p_flg, level) = 0;
    held = 0;
  }
}

void Formatter::on_ordinary() {
  append(c);
  if (c != ',') l_char = c;
}

}  // namespace ondrel
