// The early writeback of a large output: a failure met by a sync made while
// the file was written is not lost, since the system reports a failed
// writeback to the first sync that asks and not to the final one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/posix_io.h"

namespace ondrel {
namespace {

std::atomic<int> datasyncs{0};
int failing_datasync(int) {
  ++datasyncs;
  errno = EIO;
  return -1;
}
int passing_datasync(int fd) {
  ++datasyncs;
  return ::fdatasync(fd);
}

// Writes `bytes` to a new file in the test's directory through `wb`.
int write_through(posix::Writeback& wb, std::size_t bytes) {
  std::string path = ::testing::TempDir() + "writeback.XXXXXX";
  int fd = ::mkstemp(path.data());
  EXPECT_GE(fd, 0);
  ::unlink(path.c_str());
  wb.start(fd);
  const std::string block(64 * 1024, 'x');
  for (std::size_t done = 0; done < bytes; done += block.size()) {
    EXPECT_TRUE(posix::write_all(fd, block.data(), block.size()));
    wb.add(fd, block.size());
  }
  return fd;
}

TEST(Writeback, AFailedEarlySyncIsReportedBeforeTheFileIsTakenForSynced) {
  struct Case {
    const char* name;
    int (*datasync)(int);
    std::size_t bytes;
    int error;  // what settle() reports
  };
  const Case cases[] = {
      {"a large output whose early sync fails", failing_datasync, 12 << 20, EIO},
      {"a large output whose early syncs pass", passing_datasync, 12 << 20, 0},
      {"a small output: no early sync", failing_datasync, 1 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datasyncs = 0;
    posix::Writeback wb(c.datasync);
    int fd = write_through(wb, c.bytes);
    EXPECT_EQ(wb.settle(fd), c.error);
    EXPECT_EQ(datasyncs.load() > 0, c.bytes > (4 << 20));
    // The next file starts with no failure of its own.
    int next = write_through(wb, 1 << 20);
    EXPECT_EQ(wb.settle(next), 0);
    wb.stop(next);
    ::close(next);
    ::close(fd);
  }
}

}  // namespace
}  // namespace ondrel
