// The command line's indent width and tab switch.
#pragma once

#include <string>

namespace ondrel {

// The decimal value of a text as the C library's string-to-integer
// conversion reads it, but saturating instead of overflowing.
long to_int(const char* text);

// The indent width from the arguments (argc counts the program name), or
// 0 when it is out of range.
int indent_option(int argc, const char* const* argv);
bool tab_option(int argc, const char* const* argv);

// The first "." of the last component of a path, or npos.
std::string::size_type first_dot(const std::string& name, const char* separators);
// Whether the name is a backup's: from that "." on it is ".bak" or ".BAK".
bool names_backup(const std::string& name, const char* separators);
// The backup name: the name up to that ".", then ".bak".
std::string backup_name(const std::string& name, const char* separators);

}  // namespace ondrel
