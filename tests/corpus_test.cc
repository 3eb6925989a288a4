// The corpus check on a small sample: the examples and a spread of the
// system's headers, each through the real program, must come out changed in
// layout only (or refused with status 90 and left as they were), with the
// same tokens, and unchanged by a second run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

TEST(Corpus, SampleChangesOnlyLayout) {
  const std::string root = ONDREL_SOURCE_DIR;
  std::string cmd = "bash '" + root + "/tools/corpus.sh' -b \"" + test::program() + "\" -n 40 '" +
                    root + "/examples'";
  if (fs::is_directory("/usr/include")) cmd += " /usr/include";
  cmd += " 2>&1";

  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
  EXPECT_NE(out.find(", failures 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(": tokens changed 0, changed by a second run 0\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace ondrel
