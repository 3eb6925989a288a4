// The sink that writes its blocks on a thread of their own: every byte
// arrives once and in order, and a failed write stops the output.
#include "io/background_sink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "noise.h"

namespace ondrel {
namespace {

// Keeps what it is given, and fails from its `fail_at`-th write on.
class Recorder final : public Sink {
 public:
  explicit Recorder(int fail_at = -1) : fail_at_(fail_at) {}
  bool write(const char* data, std::size_t n) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (fail_at_ >= 0 && writes_ >= fail_at_) {
      ++refused_;
      return false;
    }
    ++writes_;
    text_.append(data, n);
    return true;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  int refused() {
    std::lock_guard<std::mutex> lock(mu_);
    return refused_;
  }

 private:
  std::mutex mu_;
  int fail_at_;
  int writes_ = 0;
  int refused_ = 0;
  std::string text_;
};

TEST(BackgroundSink, EveryByteArrivesOnceAndInOrder) {
  // Pieces of every kind of size: single bytes, pieces that straddle the
  // blocks, and pieces larger than several blocks.
  const std::vector<std::size_t> sizes = {1, 7, 65535, 1, 131072, 300000, 3, 1 << 20, 5};
  for (std::size_t total : {std::size_t{0}, std::size_t{10}, std::size_t{131072},
                            std::size_t{131073}, std::size_t{5} << 20}) {
    SCOPED_TRACE(total);
    const std::string want = test::noise(total);
    Recorder inner;
    BackgroundSink sink(inner);
    std::size_t at = 0;
    for (std::size_t i = 0; at < total; ++i) {
      std::size_t n = std::min(sizes[i % sizes.size()], total - at);
      ASSERT_TRUE(sink.write(want.data() + at, n));
      at += n;
    }
    ASSERT_TRUE(sink.finish());
    EXPECT_TRUE(inner.text() == want);
  }
}

TEST(BackgroundSink, AFailedWriteStopsTheOutput) {
  struct Case {
    std::size_t size;
    int fail_at;  // the inner sink's first write that fails
  };
  // A text that fits one block (written at the end, without a thread) and
  // texts of many blocks that fail at the first, second and sixth.
  constexpr std::size_t kMany = 8 * BackgroundSink::kSlotSize;
  for (Case k : {Case{100, 0}, Case{kMany, 0}, Case{kMany, 1}, Case{kMany, 5}}) {
    SCOPED_TRACE(testing::Message() << k.size << " bytes, failing at " << k.fail_at);
    const std::string text = test::noise(k.size);
    Recorder inner(k.fail_at);
    BackgroundSink sink(inner);
    bool refused = false;
    for (std::size_t at = 0; at < text.size() && !refused; at += 1000) {
      refused = !sink.write(text.data() + at, std::min<std::size_t>(1000, text.size() - at));
    }
    EXPECT_FALSE(sink.finish());
    EXPECT_FALSE(sink.finish()) << "a second look must not turn the failure into success";
    // The first refusal ends the writing: nothing later reaches the file.
    EXPECT_EQ(inner.refused(), 1);
    std::string got = inner.text();
    EXPECT_TRUE(text.compare(0, got.size(), got) == 0);
    EXPECT_LT(got.size(), text.size());
  }
}

TEST(BackgroundSink, AnAbandonedRunEndsWithoutWaitingForever) {
  const std::string text = test::noise(std::size_t{1} << 20);
  Recorder inner;
  {
    BackgroundSink sink(inner);
    ASSERT_TRUE(sink.write(text.data(), text.size()));
  }  // no finish(): a run that stopped early
  EXPECT_TRUE(text.compare(0, inner.text().size(), inner.text()) == 0);
}

}  // namespace
}  // namespace ondrel
