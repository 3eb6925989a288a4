// Directory listing and terminal questions, on POSIX and on Win32.
#include "platform/listing.h"

#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Defined here for SDK headers that lack it, so that enable_colour() still compiles.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <dirent.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace ondrel {
namespace {

#ifdef _WIN32

// Turns a system error code into text fit for the middle of a message: the line end, blanks and
// one full stop are cut, so "Access is denied.\r\n" becomes "Access is denied". A code without a
// text gives its number instead.
std::string system_text(DWORD code) {
  char buf[512];
  // No insert arguments are passed, so placeholders such as %1 must be left alone.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ')) --n;
  if (n > 0 && buf[n - 1] == '.') --n;
  return n > 0 ? std::string(buf, n) : "system error " + std::to_string(code);
}

// A reparse point is a symbolic link or a junction: a directory behind one
// is not walked into, and a file behind one is taken through it.
Kind kind_of(DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::dir_link : Kind::directory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return Kind::other;
  return Kind::file;
}

class WinLister final : public Lister {
 public:
  // Appends to `entries` without clearing it; on a failure partway, the entries already read stay
  // there.
  bool list(const std::string& dir, std::vector<Entry>& entries, std::string& why) override {
    std::string pattern = dir;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) return true;  // an empty root
      why = system_text(code);
      return false;
    }
    do {
      std::string name = data.cFileName;
      // In a do-while, continue goes to the condition, so the search still moves on.
      if (name == "." || name == "..") continue;
      entries.push_back({name, kind_of(data.dwFileAttributes)});
    } while (FindNextFileA(h, &data));
    // Taken before FindClose(), which may change the last error.
    DWORD code = GetLastError();
    FindClose(h);
    // FindNextFileA() returns false both at the end and on a failure; only the code tells them
    // apart.
    if (code != ERROR_NO_MORE_FILES) {
      why = system_text(code);
      return false;
    }
    return true;
  }
  Kind kind(const std::string& path, std::string& why) override {
    // These are the attributes of a link itself, not of its target, so kind_of() can see the
    // reparse point.
    DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      why = system_text(GetLastError());
      return Kind::missing;
    }
    return kind_of(attrs);
  }
};

#else

// A link is followed to see what it ends at; only the walk decides whether
// to go through it.
Kind follow(const std::string& path) {
  struct stat st;
  // A dangling or looping link fails here and counts as other, not as missing.
  if (::stat(path.c_str(), &st) != 0) return Kind::other;
  if (S_ISDIR(st.st_mode)) return Kind::dir_link;
  return S_ISREG(st.st_mode) ? Kind::file : Kind::other;
}

// `mode` must come from lstat(): stat() has already gone through a link, and S_ISLNK would never
// hold.
Kind kind_of(const std::string& path, mode_t mode) {
  if (S_ISLNK(mode)) return follow(path);
  if (S_ISDIR(mode)) return Kind::directory;
  return S_ISREG(mode) ? Kind::file : Kind::other;
}

class PosixLister final : public Lister {
 public:
  bool list(const std::string& dir, std::vector<Entry>& entries, std::string& why) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      why = std::strerror(errno);
      return false;
    }
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (;;) {
      // readdir() returns null both at the end and on an error. Clearing errno on each pass keeps
      // a failed stat() of an earlier entry from looking like a read error.
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) break;
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      Kind k = Kind::other;
      // The type in the entry spares a system call for plain files and directories; links and
      // unknown types need one.
      switch (e->d_type) {
        case DT_REG:
          k = Kind::file;
          break;
        case DT_DIR:
          k = Kind::directory;
          break;
        case DT_LNK:
          k = follow(prefix + name);
          break;
        // Some file systems give no type. If lstat() fails too, the entry is still listed, as
        // other.
        case DT_UNKNOWN: {
          struct stat st;
          if (::lstat((prefix + name).c_str(), &st) == 0) k = kind_of(prefix + name, st.st_mode);
          break;
        }
        default:
          break;
      }
      entries.push_back({std::move(name), k});
    }
    // Saved because closedir() may change errno.
    int e = errno;
    ::closedir(d);
    if (e != 0) {
      why = std::strerror(e);
      return false;
    }
    return true;
  }
  Kind kind(const std::string& path, std::string& why) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      why = std::strerror(errno);
      return Kind::missing;
    }
    return kind_of(path, st.st_mode);
  }
};

#endif

}  // namespace

#ifdef _WIN32

std::unique_ptr<Lister> make_lister() { return std::make_unique<WinLister>(); }

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int terminal_width(std::FILE* stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 80;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns. The visible window counts,
  // not the buffer, which may be wider.
  int w = info.srWindow.Right - info.srWindow.Left + 1;
  return w > 0 ? w : 80;
}

bool enable_colour(std::FILE* stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  // The flag is added to the current mode, so the other console settings stay.
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

#else

std::unique_ptr<Lister> make_lister() { return std::make_unique<PosixLister>(); }

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

int terminal_width(std::FILE* stream) {
  struct winsize ws;
  // A terminal may report 0 columns when its size was not set; that also gives 80.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool enable_colour(std::FILE* stream) { return is_terminal(stream); }

#endif

int processors() {
#if defined(__linux__)
  // The processors this process may run on, which taskset or a container
  // may make fewer than the machine's.
  cpu_set_t set;
  // The call fails where the kernel's mask is larger than cpu_set_t; the count below then serves.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  // The library may return 0 when it cannot tell.
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace ondrel
