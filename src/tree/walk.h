// The walk over the paths of a run: each directory in name order, hidden
// directories and links to directories left out, files taken by the ending
// of their name; a path named on the command line is always taken.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/listing.h"

namespace ondrel::tree {

// A name in a directory; the directory as given, so that reported paths
// read as the user wrote them.
inline std::string join(const std::string& dir, const std::string& name, const char* separators) {
  if (dir.empty()) return name;
  for (const char* s = separators; *s; ++s) {
    if (dir.back() == *s) return dir + name;
  }
  return dir + "/" + name;
}

struct Item {
  std::string path;
  Kind kind = Kind::missing;  // file, other (not a regular file) or missing
  std::string why;            // for missing: what the system said
  bool named = false;         // given on the command line
  long target = -1;           // the run's list of files with lines to format, if any
};

class Walker {
 public:
  Walker(Lister& lister, const std::vector<std::string>& exts, const char* separators)
      : lister_(lister), exts_(exts), separators_(separators) {}

  // Calls take(item) for every item, and entered(dir) for every directory
  // before its items, in walk order. Memory grows with the depth and the
  // size of one directory, never with the size of the tree.
  template <class Take, class Entered>
  void walk(const std::vector<std::string>& paths, Take&& take, Entered&& entered);

  bool taken(const std::string& name) const;

 private:
  struct Frame {
    std::string dir;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  Lister& lister_;
  const std::vector<std::string>& exts_;
  const char* separators_;
};

inline bool Walker::taken(const std::string& name) const {
  for (const auto& e : exts_) {
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

template <class Take, class Entered>
void Walker::walk(const std::vector<std::string>& paths, Take&& take, Entered&& entered) {
  for (const std::string& path : paths) {
    std::string why;
    Kind k = lister_.kind(path, why);
    if (k != Kind::directory && k != Kind::dir_link) {
      take(Item{path, k, why, true});
      continue;
    }
    // A directory named on the command line is walked even through a link.
    std::vector<Frame> stack;
    auto enter = [&](const std::string& dir) {
      Frame f{dir, {}, 0};
      std::string fail;
      if (!lister_.list(dir, f.entries, fail)) {
        take(Item{dir, Kind::missing, "could not read the directory: " + fail});
        return;
      }
      std::sort(f.entries.begin(), f.entries.end(),
                [](const Entry& a, const Entry& b) { return a.name < b.name; });
      entered(dir);
      stack.push_back(std::move(f));
    };
    enter(path);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.entries.size()) {
        stack.pop_back();
        continue;
      }
      const Entry& e = top.entries[top.next++];
      std::string full = join(top.dir, e.name, separators_);
      if (e.kind == Kind::directory) {
        if (e.name[0] != '.') enter(full);  // `top` may move here
      } else if ((e.kind == Kind::file || e.kind == Kind::other) && taken(e.name)) {
        take(Item{std::move(full), e.kind, {}});
      }
    }
  }
}

}  // namespace ondrel::tree
