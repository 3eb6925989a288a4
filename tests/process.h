// Starting the real program as a child process with real OS limits (a
// file-size limit, another user), and stopping or waiting for it. The
// program is always the native build: these tests are about how it meets
// the Unix system.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel::test {

struct Limits {
  long long file_size = -1;  // bytes a file may grow to; SIGXFSZ is ignored
  int uid = -1;              // the user (and group) to run as
  bool named_temp = false;   // the run's own file named from the start (ONDREL_NAMED_TEMP)
};

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output
};

// Starts the program in `dir` with the given arguments.
inline Child start(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const Limits& limits = {}, const std::string& bin = ONDREL_BIN) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(fds[0]);
    ::close(fds[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (limits.file_size >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {static_cast<rlim_t>(limits.file_size),
                          static_cast<rlim_t>(limits.file_size)};
      if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(126);
    }
    if (limits.uid >= 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(limits.uid) != 0 || ::setuid(limits.uid) != 0) {
        ::_exit(126);
      }
    }
    if (limits.named_temp) ::setenv("ONDREL_NAMED_TEMP", "1", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

struct Ended {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out;
};

// Collects the child's standard output and waits for its end.
inline Ended finish(Child child) {
  Ended e;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n > 0) {
      e.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(child.out);
  int st = 0;
  while (::waitpid(child.pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) e.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
  return e;
}

inline Ended run_child(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const Limits& limits = {}, const std::string& bin = ONDREL_BIN) {
  return finish(start(dir, args, limits, bin));
}

}  // namespace ondrel::test
