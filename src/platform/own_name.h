// The names of the files that runs write their formatted text into beside
// the source, on every platform: they tell a later run whose file it was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace ondrel::own {

// Tags for the names of a run's own files: one sequence for each layer
// object, from a random start.
class Tags {
 public:
  Tags() {
    unsigned seed;
    try {
      seed = std::random_device{}();
    } catch (...) {
      seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    next_ = seed ^ static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this));
  }
  unsigned take() { return next_.fetch_add(1); }

 private:
  std::atomic<unsigned> next_;
};

// The name of a run's own file: "QZ", the process number and a tag (so
// that one process may have several at once) in hex, ".$$$". A later run
// tells from it whose the file was.
inline std::string own_name(long pid, unsigned tag) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "QZ%06lx-%08x.$$$", pid, tag);
  return buf;
}

// The process number in an own file's name, or -1 for any other name.
inline long own_pid(const char* name) {
  if (name[0] != 'Q' || name[1] != 'Z') return -1;
  auto hex = [](char ch) {
    return (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
  };
  long pid = 0;
  const char* p = name + 2;
  int digits = 0;
  for (; hex(*p) >= 0; ++p, ++digits) {
    if (digits >= 15) return -1;
    pid = pid * 16 + hex(*p);
  }
  if (digits < 6 || *p++ != '-') return -1;
  for (digits = 0; hex(*p) >= 0; ++p) ++digits;
  if (digits != 8 || std::strcmp(p, ".$$$") != 0) return -1;
  return pid;
}

}  // namespace ondrel::own
