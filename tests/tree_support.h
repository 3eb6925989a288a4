// Helpers for the tests of ondrel-tree: the program, a run of it with its
// two output streams apart, and trees of files in temporary directories.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "support.h"

namespace ondrel::test {

// The build's ondrel-tree beside ondrel, or what ONDREL_TREE_TEST_BIN says
// (the Windows build under Wine).
inline std::string tree_program() {
  const char* bin = std::getenv("ONDREL_TREE_TEST_BIN");
  if (bin && *bin) return bin;
  return "'" + (fs::path(ONDREL_BIN).parent_path() / "ondrel-tree").string() + "'";
}

inline bool on_windows() {
  const char* p = std::getenv("ONDREL_TEST_PLATFORM");
  return p && std::string(p) == "windows";
}

struct TreeRun {
  int status = -1;
  std::string out, err;
};

// Runs ondrel-tree in `dir` with arguments already quoted for the shell.
inline TreeRun run_tree_in(const fs::path& dir, const std::string& args) {
  TempDir streams;
  const fs::path out = streams / "out", err = streams / "err";
  std::string cmd = "cd '" + dir.string() + "' && " + tree_program() + " " + args + " >'" +
                    out.string() + "' 2>'" + err.string() + "'";
  TreeRun r;
  int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Writes files given by their paths under `root`, making the directories.
inline void make_tree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    write_file(root / name, text);
  }
}

// Every regular file under `root` (hidden ones too) with its text, by
// relative path.
inline std::map<std::string, std::string> read_tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files[fs::relative(it->path(), root).generic_string()] = read_file(it->path());
  }
  return files;
}

inline std::int64_t mtime_ns(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return -1;
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace ondrel::test
