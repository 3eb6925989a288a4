// Programs run through the system's command interpreter, with every
// argument quoted for it.
#include "platform/program.h"

#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ondrel {
namespace {

#ifdef _WIN32
constexpr char kListSep = ';';
const char* const kEndings[] = {".exe", ".cmd", ".bat", ""};

// cmd.exe reads no escape inside quotes: a quote ends them, and "%" and
// "!" expand variables there. An argument that holds one of them, or a
// control character, cannot be passed whole, so it is not run at all.
bool passable(const std::string& arg) {
  for (unsigned char ch : arg) {
    if (ch == '"' || ch == '%' || ch == '!' || ch < 0x20) return false;
  }
  return true;
}

std::string quoted(const std::string& arg) { return "\"" + arg + "\""; }
#else
bool passable(const std::string&) { return true; }

constexpr char kListSep = ':';
const char* const kEndings[] = {""};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char ch : arg) {
    if (ch == '\'') {
      q += "'\\''";
    } else {
      q += ch;
    }
  }
  return q + "'";
}
#endif

bool is_program(const std::string& path) {
#ifdef _WIN32
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

}  // namespace

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string list = path;
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t sep = list.find(kListSep, from);
    if (sep == std::string::npos) sep = list.size();
    std::string dir = list.substr(from, sep - from);
    from = sep + 1;
    if (dir.empty()) continue;
    for (const char* ending : kEndings) {
      if (is_program(dir + "/" + name + ending)) return true;
    }
  }
  return false;
}

bool run_program(const std::vector<std::string>& args, std::string& out, int& status) {
  std::string command;
  for (const std::string& arg : args) {
    if (!passable(arg)) return false;
    if (!command.empty()) command += ' ';
    command += quoted(arg);
  }
#ifdef _WIN32
  command += " 2>NUL";
  // cmd.exe takes the outer quotes off a line that begins with one.
  command = "\"" + command + "\"";
  std::FILE* p = _popen(command.c_str(), "rb");
#else
  command += " 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
#endif
  if (!p) return false;
  char buf[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
#ifdef _WIN32
  status = _pclose(p);
#else
  int raw = ::pclose(p);
  if (raw == -1) return false;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
#endif
  return true;
}

void binary_mode(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

}  // namespace ondrel
