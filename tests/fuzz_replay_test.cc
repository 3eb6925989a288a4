// The fuzzer's saved inputs (its seeds, its past findings and the examples)
// rerun through the same checks in every build, with any compiler.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/property.h"
#include "support.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

TEST(FuzzReplay, SavedInputsPassEveryCheck) {
  int seen = 0;
  for (const char* dir : {"fuzz/seeds", "fuzz/regressions", "examples"}) {
    fs::path root = fs::path(ONDREL_SOURCE_DIR) / dir;
    if (!fs::is_directory(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string bytes = test::read_file(e.path());
      SCOPED_TRACE(e.path().string());
      EXPECT_EQ(fuzz::check_one(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                "");
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace ondrel
