// The fuzz target: every input through the formatter, checked.
#include <cstdio>
#include <cstdlib>

#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string failed = ondrel::fuzz::check_one(data, size);
  if (!failed.empty()) {
    std::fputs(failed.c_str(), stderr);
    std::abort();
  }
  return 0;
}
