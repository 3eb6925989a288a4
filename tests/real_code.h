// Real code installed on the machine, for the tests that format all of it:
// the system's headers, the JDK's sources, and a pool to go through them on
// every core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace ondrel::test {

namespace fs = std::filesystem;

// True in the sanitizer build, where everything runs several times slower:
// the tests over whole corpora take a spread sample there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Every regular file under a folder whose name passes `want`, in sorted
// order; links to files count, links to folders are not followed.
inline std::vector<fs::path> files_under(const fs::path& top,
                                         const std::function<bool(const fs::path&)>& want) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (fs::is_regular_file(it->path(), fec) && want(it->path())) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Every `step`-th file, to scale a corpus down evenly.
inline std::vector<fs::path> every(std::vector<fs::path> files, std::size_t step) {
  if (step <= 1) return files;
  std::vector<fs::path> kept;
  for (std::size_t i = 0; i < files.size(); i += step) kept.push_back(files[i]);
  return kept;
}

// A whole corpus, or in the sanitizer build a spread sample of it.
inline std::vector<fs::path> sample(std::vector<fs::path> files) {
  return kSanitized ? every(std::move(files), 4) : files;
}

// The .java files under a folder, such as the unpacked JDK sources.
inline std::vector<fs::path> java_files_under(const fs::path& top) {
  return files_under(top, [](const fs::path& p) { return p.extension() == ".java"; });
}

// Calls `fn(i)` for every i below `n`, on all cores.
inline void parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
  std::atomic<std::size_t> next{0};
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < n;) fn(i);
    });
  }
  for (auto& t : pool) t.join();
}

// Failures collected from many threads, shown in the order of their files.
class Findings {
 public:
  void add(std::size_t index, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.emplace_back(index, std::move(text));
  }
  std::size_t size() const { return items_.size(); }
  // The first `shown` of them in full, then how many more there are.
  std::string list(std::size_t shown = 25) {
    std::sort(items_.begin(), items_.end());
    std::string s;
    for (std::size_t i = 0; i < items_.size() && i < shown; ++i) s += items_[i].second + "\n";
    if (items_.size() > shown) s += "... and " + std::to_string(items_.size() - shown) + " more\n";
    return s;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, std::string>> items_;
};

inline const fs::path kJdkZip = "/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip";

inline bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Unpacks the .java files of the JDK's sources into `dir`, with whatever
// unpacker the machine has. Returns why it could not, or "".
inline std::string unpack_jdk_sources(const fs::path& dir) {
  if (!fs::exists(kJdkZip))
    return kJdkZip.string() + " is not installed (Debian package openjdk-17-source)";
  const std::string zip = "'" + kJdkZip.string() + "'";
  const std::string to = "'" + dir.string() + "'";
  std::string cmd;
  if (have("unzip")) {
    cmd = "unzip -q -o " + zip + " '*.java' -d " + to;
  } else if (have("bsdtar")) {
    cmd = "bsdtar -x -f " + zip + " -C " + to + " '*.java'";
  } else if (have("python3")) {
    cmd =
        "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
        "z.extractall(sys.argv[2], [n for n in z.namelist() if n.endswith(\".java\")])' " +
        zip + " " + to;
  } else if (have("jar")) {
    cmd = "cd " + to + " && jar xf " + zip;
  } else {
    return "no unzip, bsdtar, python3 or jar here to unpack " + kJdkZip.string();
  }
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0)
    return "could not unpack " + kJdkZip.string();
  return "";
}

inline bool has_extension(const fs::path& p, std::initializer_list<const char*> exts) {
  const std::string e = p.extension().string();
  return std::any_of(exts.begin(), exts.end(), [&](const char* x) { return e == x; });
}

}  // namespace ondrel::test
