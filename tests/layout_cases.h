// Tables of layout cases run through the library: input, expected output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"

namespace ondrel::test {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

inline void check(const std::vector<Case>& cases, Settings settings = {}) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in, settings);
    EXPECT_EQ(r.status, Status::ok);
    EXPECT_EQ(r.text, k.out);
  }
}

// Most rules are shown inside a function body, at level 1.
inline std::string body(const std::string& lines) { return "f()\n{\n" + lines + "}\n"; }

// A case whose input and expected output both stand inside a function body.
inline Case in_body(const char* name, const std::string& in, const std::string& out) {
  return {name, body(in), body(out)};
}
inline std::vector<Case> in_body(std::vector<Case> cases) {
  for (auto& k : cases) k = in_body(k.name, k.in, k.out);
  return cases;
}

}  // namespace ondrel::test
