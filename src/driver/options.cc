// Reading the indent width and the tab switch from the command line.
#include "driver/options.h"

#include <climits>

namespace ondrel {

// Reading stops at the first non-digit, and no digits give 0: "8t" is 8, "t" is 0.
long to_int(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once the value reaches LONG_MAX / 10, further digits are dropped, so neither this step nor
    // the negation below can overflow.
    if (value < LONG_MAX / 10) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

int indent_option(int argc, const char* const* argv) {
  long indent = 4;
  if (argc >= 3) {
    indent = to_int(argv[2]);
    // Lets the two options come in either order: for "t 6" the first gives 0 and the 6 is taken.
    if (indent == 0 && argc == 4) indent = to_int(argv[3]);
    if (indent < 0) indent = -indent;
  }
  return indent >= 1 && indent <= 8 ? static_cast<int>(indent) : 0;
}

// Looks at the first two characters, so "t" and "-t" both count; the test for an empty text keeps
// arg[1] within it.
static bool has_t(const char* arg) { return arg[0] == 't' || (arg[0] != '\0' && arg[1] == 't'); }

bool tab_option(int argc, const char* const* argv) {
  return argc == 4 && (has_t(argv[3]) || has_t(argv[2]));
}

std::string::size_type first_dot(const std::string& name, const char* separators) {
  auto sep = name.find_last_of(separators);
  // Starting after the last separator keeps dots in directory names out: "a.b/c" has none.
  return name.find('.', sep == std::string::npos ? 0 : sep + 1);
}

bool names_backup(const std::string& name, const char* separators) {
  auto dot = first_dot(name, separators);
  return dot != std::string::npos && (name.compare(dot, std::string::npos, ".bak") == 0 ||
                                      name.compare(dot, std::string::npos, ".BAK") == 0);
}

// "hello.tar.c" gives "hello.bak"; without a dot, substr() takes the whole name.
std::string backup_name(const std::string& name, const char* separators) {
  return name.substr(0, first_dot(name, separators)) + ".bak";
}

}  // namespace ondrel
