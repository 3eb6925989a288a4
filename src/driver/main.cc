// The ondrel program: re-indents one C, C++ or Java source file in place.
#include <cstdio>
#include <string>

#include "driver/driver.h"

int main(int argc, char** argv) {
  auto disk = ondrel::make_disk();
  std::string out;
  ondrel::Status status = ondrel::run(argc, argv, *disk, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(status);
}
