// Test bytes for the tests of the background reader and writer, with no
// calls of the system, so that the DOS build runs those tests too.
#pragma once

#include <cstddef>
#include <string>

namespace ondrel::test {

// n bytes of every value, in no order a formatter would care about: for
// tests that only check that bytes arrive once and in order.
inline std::string noise(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char& ch : s) {
    x = x * 1103515245 + 12345;
    ch = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace ondrel::test
