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
    bool early;  // syncs are made while the file is written
    int error;   // what the final sync, or else the close, is told
  };
  const Case cases[] = {
      {"a large output whose early sync fails", failing_datasync, 12 << 20, true, EIO},
      {"a large output whose early syncs pass", passing_datasync, 12 << 20, true, 0},
      {"a small output: no thread, no early sync", failing_datasync, 512 << 10, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datasyncs = 0;
    posix::Writeback wb(c.datasync);
    // Synced at the end, as ondrel does: the sync is told, the close not.
    int fd = write_through(wb, c.bytes);
    EXPECT_EQ(wb.settle(fd), c.error);
    EXPECT_EQ(wb.stop(fd), 0);
    EXPECT_EQ(datasyncs.load() > 0, c.early);
    ::close(fd);
    // Closed without a sync of its own, as ondrel-tree does where it syncs
    // the whole file system: the close is told.
    fd = write_through(wb, c.bytes);
    EXPECT_EQ(wb.stop(fd), c.error);
    ::close(fd);
  }
}

}  // namespace
}  // namespace ondrel
