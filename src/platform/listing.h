// What the tree program needs from the system besides the file I/O of
// Disk: the entries of a directory, what kind of thing a name is, and
// whether a stream is a terminal. Kept apart from Disk, which holds only
// what the safe replacement of one file needs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {

enum class Kind {
  missing,    // no such name, or it cannot be looked at
  file,       // a regular file, or a link that ends at one
  directory,  // a directory reached without a symbolic link
  dir_link,   // a symbolic link (or junction) that ends at a directory
  other,      // a device, a pipe, a socket, a dangling or looping link
};

struct Entry {
  std::string name;  // the last part only
  Kind kind = Kind::missing;
};

class Lister {
 public:
  virtual ~Lister() = default;
  // The entries of a directory, without "." and "..", in no set order.
  virtual bool list(const std::string& dir, std::vector<Entry>& entries, std::string& why) = 0;
  // What a name is; `why` says why it is missing.
  virtual Kind kind(const std::string& path, std::string& why) = 0;
};

std::unique_ptr<Lister> make_lister();

// The terminal, where a stream is one.
bool is_terminal(std::FILE* stream);
// Columns of the terminal behind a stream; 80 where it cannot tell.
int terminal_width(std::FILE* stream);
// Makes a terminal take colour sequences; false where it cannot.
bool enable_colour(std::FILE* stream);
// The number of processors, at least 1.
int processors();

}  // namespace ondrel
