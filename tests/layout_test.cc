// Layout of code, through the library: bytes in, bytes out.
#include <gtest/gtest.h>

#include "engine/format.h"

namespace ondrel {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

void check(const std::vector<Case>& cases, Settings settings = {}) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in, settings);
    EXPECT_EQ(r.status, Status::ok);
    EXPECT_EQ(r.text, k.out);
  }
}

TEST(Layout, RoadOfOneStatement) {
  check({
      {"one line", "f()\n{\nif (x) y = 1;\n}\n", "f()\n{\n    if (x) y = 1;\n}\n"},
      {"body on next line", "f()\n{\nif (x)\ny = 1;\nz;\n}\n",
       "f()\n{\n    if (x)\n        y = 1;\n    z;\n}\n"},
  });
}

}  // namespace
}  // namespace ondrel
