// Helpers for tests that run the real program on real files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace ondrel::test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("ondrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// The command that starts the program under test: the build's own binary,
// or what ONDREL_TEST_BIN says (for example a Windows build under Wine).
inline std::string program() {
  const char* bin = std::getenv("ONDREL_TEST_BIN");
  return bin && *bin ? bin : "'" + std::string(ONDREL_BIN) + "'";
}

// True when the program under test writes carriage return and line feed.
inline bool crlf() {
  const char* v = std::getenv("ONDREL_TEST_CRLF");
  return v && *v == '1';
}

// Text with line ends as the program under test writes them.
inline std::string nl(std::string text) {
  if (!crlf()) return text;
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

struct Run {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;  // standard output
};

// Runs the program with the given arguments (already quoted for the shell)
// in a directory, capturing its standard output.
inline Run run_in(const fs::path& dir, const std::string& args) {
  std::string cmd = "cd '" + dir.string() + "' && " + program() + " " + args + " 2>/dev/null";
  // The program writes its banner before anything else, so status 1 with no
  // output at all means that a loader given in ONDREL_TEST_BIN (Wine, on a
  // loaded machine) did not start it; nothing was touched, so it is started
  // again.
  const bool loader = std::getenv("ONDREL_TEST_BIN") != nullptr;
  for (int tries = 0;; ++tries) {
    Run r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (!(loader && r.status == 1 && r.out.empty() && tries < 3)) return r;
  }
}

}  // namespace ondrel::test
