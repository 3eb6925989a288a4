// The source that reads ahead on a thread of its own: every byte arrives
// once and in order, a failed read ends the input after the blocks before
// it, and no read is made once the reading has been stopped.
#include "io/background_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "noise.h"

namespace ondrel {
namespace {

constexpr std::size_t kBlock = BackgroundSource::kSlotSize;

// Reads `text` in pieces of at most `most` bytes; fails at read `fail_at`.
struct TextReader {
  const std::string& text;
  std::size_t most;
  int fail_at = -1;
  std::size_t at = 0;
  std::atomic<int> reads{0};
  long operator()(char* buf, std::size_t n) {
    if (reads++ == fail_at) return -1;
    std::size_t k = std::min({n, most, text.size() - at});
    text.copy(buf, k, at);
    at += k;
    return static_cast<long>(k);
  }
};

// Everything the source gives until its end; false once a block failed.
bool drain(BackgroundSource& in, std::string& got) {
  for (;;) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!in.next(data, size)) return false;
    if (size == 0) return true;
    got.append(reinterpret_cast<const char*>(data), size);
  }
}

TEST(BackgroundSource, EveryByteArrivesOnceAndInOrder) {
  // Empty, within one block, exactly one block (the thread starts and
  // finds the end), one byte more, many blocks; read whole or in pieces
  // that never fill a block, so that no thread starts.
  for (std::size_t total : {std::size_t{0}, std::size_t{10}, kBlock, kBlock + 1, 7 * kBlock + 12345,
                            std::size_t{5} << 20}) {
    const std::string text = test::noise(total);
    for (std::size_t most : {kBlock, kBlock / 3}) {
      SCOPED_TRACE(std::to_string(total) + " bytes read " + std::to_string(most) + " at a time");
      TextReader r{text, most};
      BackgroundSource in([&r](char* buf, std::size_t n) { return r(buf, n); });
      std::string got;
      EXPECT_TRUE(drain(in, got));
      EXPECT_TRUE(got == text);
      // Asked again after its end, it stays at the end.
      const unsigned char* data = nullptr;
      std::size_t size = 1;
      EXPECT_TRUE(in.next(data, size));
      EXPECT_EQ(size, 0u);
    }
  }
}

TEST(BackgroundSource, AFailedReadEndsTheInputAfterTheBlocksBeforeIt) {
  const std::string text = test::noise(10 * kBlock);
  for (int fail_at : {0, 1, 2, 5}) {
    SCOPED_TRACE("read " + std::to_string(fail_at) + " fails");
    TextReader r{text, kBlock, fail_at};
    BackgroundSource in([&r](char* buf, std::size_t n) { return r(buf, n); });
    std::string got;
    EXPECT_FALSE(drain(in, got));
    EXPECT_TRUE(got == text.substr(0, fail_at * kBlock));
    const unsigned char* data = nullptr;
    std::size_t size = 1;
    EXPECT_FALSE(in.next(data, size));  // asked again, it still failed
    EXPECT_EQ(size, 0u);
    in.stop();
    EXPECT_EQ(r.reads.load(), fail_at + 1);  // nothing read after the failure
  }
}

TEST(BackgroundSource, NoReadIsUnderWayOrMadeOnceStopped) {
  // The reading thread is caught in the middle of a read that lingers; the
  // source is stopped, or destroyed without being stopped, right then. The
  // file would be closed at that moment: a read that is still under way
  // afterwards, or one made later, would use a closed handle.
  const std::string text = test::noise(40 * kBlock);
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "destroyed");
    std::atomic<int> reads{0};
    std::atomic<bool> in_read{false}, closed{false}, used_after{false};
    std::size_t at = 0;
    auto read = [&](char* buf, std::size_t n) -> long {
      if (reads++ > 0) {  // on the reading thread
        in_read = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (closed) used_after = true;
      std::size_t k = std::min(n, text.size() - at);
      text.copy(buf, k, at);
      at += k;
      in_read = false;
      return static_cast<long>(k);
    };
    {
      BackgroundSource in(read);
      const unsigned char* data = nullptr;
      std::size_t size = 0;
      ASSERT_TRUE(in.next(data, size));
      ASSERT_EQ(size, kBlock);
      while (!in_read) std::this_thread::yield();
      if (stop) {
        in.stop();
        closed = true;
        EXPECT_TRUE(in.next(data, size));
        EXPECT_EQ(size, 0u);  // the input counts as ended
      }
    }
    closed = true;
    while (in_read) std::this_thread::yield();  // a read that outlived the source
    EXPECT_FALSE(used_after);
    EXPECT_LT(reads.load(), 5);  // it read ahead a little, not to the end
  }
}

}  // namespace
}  // namespace ondrel
