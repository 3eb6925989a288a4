// The command line's indent width and tab switch, and the backup name, in
// process.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(Options, NumberConversionReadsLikeTheCLibraryButNeverOverflows) {
  struct Case {
    const char* text;
    long value;
  } cases[] = {
      {"4", 4}, {"  7", 7}, {"\t+5", 5}, {"-3", -3},  {"4t", 4},
      {"t", 0}, {"", 0},    {"- 3", 0},  {"0003", 3}, {"00000000000000000000000000000000000008", 8},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(to_int(k.text), k.value);
  }
  // Far past the range of a long: still large and of the right sign.
  EXPECT_GT(to_int("99999999999999999999999999999"), 8);
  EXPECT_LT(to_int("-99999999999999999999999999999"), -8);
}

// The arguments after the file name, with the indent width they give (0 for
// out of range) and whether tabs are written.
TEST(Options, IndentAndTabArguments) {
  struct Case {
    std::vector<const char*> args;
    int indent;
    bool tabs;
  } cases[] = {
      {{}, 4, false},
      {{"6"}, 6, false},
      {{"1"}, 1, false},
      {{"8"}, 8, false},
      {{"0"}, 0, false},
      {{"9"}, 0, false},
      {{"-3"}, 3, false},
      {{"-9"}, 0, false},
      {{"99999999999"}, 0, false},
      {{"-99999999999"}, 0, false},
      {{"4294967300"}, 0, false},  // 2^32 + 4: no wrap into range
      {{"t"}, 0, false},           // with one argument the tab switch is not looked at
      {{"x"}, 0, false},
      {{"t", "4"}, 4, true},
      {{"4", "t"}, 4, true},
      {{"4", "-t"}, 4, true},
      {{"4", "T"}, 4, false},
      {{"4", "tab"}, 4, true},
      {{"4", "xt"}, 4, true},
      {{"4", "xxt"}, 4, false},
      {{"4", ""}, 4, false},
      {{"0", "3"}, 3, false},
      {{"0", "-3"}, 3, false},
      {{"0", "0"}, 0, false},
      {{"0", "9"}, 0, false},
      {{"4t", "x"}, 4, true},
      {{"8", "2"}, 8, false},  // the second number counts only after a 0
      {{"9", "2"}, 0, false},
      {{"-t", "5"}, 5, true},
      {{"T", "5"}, 5, false},
  };
  for (const auto& k : cases) {
    std::vector<const char*> argv = {"ondrel", "hello.c"};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    std::string trace;
    for (auto* a : k.args) trace += std::string(" [") + a + "]";
    SCOPED_TRACE(trace);
    int argc = static_cast<int>(argv.size());
    EXPECT_EQ(indent_option(argc, argv.data()), k.indent);
    EXPECT_EQ(tab_option(argc, argv.data()), k.tabs);
  }
}

TEST(Options, BackupNameReplacesFromTheFirstDotOfTheLastComponent) {
  struct Case {
    const char* name;
    const char* separators;
    const char* backup;
  } cases[] = {
      {"hello.c", "/", "hello.bak"},
      {"hello.cpp", "/", "hello.bak"},
      {"my.file.c", "/", "my.bak"},
      {"Makefile", "/", "Makefile.bak"},
      {"x.", "/", "x.bak"},
      {"hello world.cxx", "/", "hello world.bak"},
      {"./hello.c", "/", "./hello.bak"},
      {"../hello.c", "/", "../hello.bak"},
      {"sub.dir/x.c", "/", "sub.dir/x.bak"},
      {"sub.dir/Makefile", "/", "sub.dir/Makefile.bak"},
      {"/a.b/c.d/e.f.g", "/", "/a.b/c.d/e.bak"},
      {"sub.dir\\x.c", "/", "sub.bak"},  // a backslash is a separator only where the platform says
      {"sub.dir\\x.c", "/\\:", "sub.dir\\x.bak"},
      {"c:x.c", "/\\:", "c:x.bak"},
      {"d.x/y.z\\w.c", "/\\", "d.x/y.z\\w.bak"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(backup_name(k.name, k.separators), k.backup);
  }
}

TEST(Options, FirstDotLooksOnlyAtTheLastComponent) {
  EXPECT_EQ(first_dot("hello.bak", "/"), 5u);
  EXPECT_EQ(first_dot("./hello.bak", "/"), 7u);
  EXPECT_EQ(first_dot("sub.dir/x", "/"), std::string::npos);
  EXPECT_EQ(first_dot("Makefile", "/"), std::string::npos);
}

}  // namespace
}  // namespace ondrel
