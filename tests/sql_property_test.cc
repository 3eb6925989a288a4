// On Pro*C text of many shapes the layout changes only white space (and the
// stars that block comment lines get), every embedded statement keeps its
// text, its line breaks and the line breaks after its colons, the C around
// the statements keeps its tokens, and the formatted text formatted again is
// unchanged at every indent width, with and without tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/proc.h"
#include "../fuzz/property.h"
#include "c_tokens.h"
#include "engine/format.h"
#include "real_code.h"
#include "support.h"
#include "tree/tree_options.h"

namespace ondrel {
namespace {

// Empty when formatting `in` and then its output gives that output again,
// at every indent width 1 to 8, with and without tabs, and so does the
// output with the blanks at its line ends dropped; otherwise the settings
// and both outputs.
std::string changes_on_a_second_run(const std::string& in) {
  for (int tabs = 0; tabs <= 1; ++tabs) {
    for (int indent = 1; indent <= 8; ++indent) {
      Settings s;
      s.indent = indent;
      s.use_tabs = tabs;
      Result first = format(in, s);
      if (first.status != Status::ok) continue;
      std::string changed = fuzz::second_run_changes(first.text, s);
      if (!changed.empty()) {
        return "indent " + std::to_string(indent) + (tabs ? " with tabs: " : ": ") + changed +
               "\nfirst run:\n" + first.text;
      }
    }
  }
  return {};
}

TEST(SqlProperty, StatementsAndTheCAroundThemKeepTheirText) {
  std::mt19937 rng(20240611);
  fuzz::ProcGenerator gen([&rng] { return static_cast<unsigned>(rng()); });
  std::mt19937 settings_rng(7);
  int cuts = 0;
  for (int n = 0; n < 3000; ++n) {
    bool cut = false;
    std::string in = gen.program(&cut);
    cuts += cut;
    Settings s;
    s.indent = 1 + static_cast<int>(settings_rng() % 8);
    s.use_tabs = settings_rng() % 2;
    s.crlf = settings_rng() % 2;
    Result r = format(in, s);
    std::string kept = in;
    if (!kept.empty() && kept.back() == '\x1a') kept.pop_back();
    ASSERT_EQ(r.status, Status::ok) << "input " << n << ":\n" << in;
    ASSERT_EQ(fuzz::visible(r.text), fuzz::visible(kept)) << "input " << n << ":\n" << in;
    ASSERT_EQ(r.text.find('\x1a'), std::string::npos) << "input " << n << ":\n" << in;
    ASSERT_EQ(fuzz::check_proc(in, r.text), "") << "input " << n << ":\n"
                                                << in << "\noutput:\n"
                                                << r.text;
    ASSERT_EQ(changes_on_a_second_run(in), "") << "input " << n << ":\n" << in;
  }
  EXPECT_GT(cuts, 500);  // the generator does reach the ends it is meant to
}

// A text that ends right behind "EXEC SQL" and blanks: ondrel-tree drops
// the blanks, as at any line end, and "EXEC SQL" at the end is the same
// statement with nothing in it, whichever way a second run reads it.
TEST(SqlProperty, EndOfTheTextBehindExecSql) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"a blank and a tab", "x;\nEXEC SQL \t", "x;\nEXEC SQL"},
      {"no blank", "x;\nEXEC SQL", "x;\nEXEC SQL"},
      {"under a bare if", "if (a)\nEXEC SQL  ", "if (a)\nEXEC SQL"},
      {"inside a section", "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL ",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Result r = format(k.in, tree::tree_settings());
    EXPECT_EQ(r.text, k.out);
    EXPECT_EQ(fuzz::check_proc(k.in, r.text), "");
    EXPECT_EQ(fuzz::second_run_changes(r.text, tree::tree_settings()), "");
  }
}

// The same on the Pro*C examples.
TEST(SqlProperty, ExamplesKeepTheirStatements) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(fs::path(ONDREL_SOURCE_DIR) / "examples")) {
    if (e.path().extension() != ".pc") continue;
    std::string in = test::read_file(e.path());
    for (int indent = 1; indent <= 8; ++indent) {
      SCOPED_TRACE(e.path().filename().string() + " at indent " + std::to_string(indent));
      Settings s;
      s.indent = indent;
      Result r = format(in, s);
      EXPECT_EQ(r.status, Status::ok);
      EXPECT_EQ(fuzz::check_proc(in, r.text), "");
    }
    EXPECT_EQ(changes_on_a_second_run(in), "") << e.path();
  }
}

// The Pro*C of tests/proc, written as people write it (batch jobs, host
// arrays, dynamic SQL, PL/SQL blocks, hand-aligned statements, CR LF line
// ends, tab indentation), formatted by the real program at every indent
// width 1 to 8, with and without tabs: status 0, every statement keeps its
// text and the C around them its tokens, and a second run changes nothing.
TEST(SqlProperty, SamplesThroughTheProgram) {
  namespace fs = std::filesystem;
  std::vector<fs::path> samples;
  for (const auto& e : fs::directory_iterator(fs::path(ONDREL_SOURCE_DIR) / "tests" / "proc")) {
    if (e.path().extension() == ".pc") samples.push_back(e.path());
  }
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty());
  constexpr std::size_t kSettings = 16;  // widths 1 to 8, without and with tabs
  test::Findings faults;
  test::parallel_for(samples.size() * kSettings, [&](std::size_t i) {
    const std::string name = samples[i / kSettings].filename().string();
    Settings s;
    s.indent = 1 + static_cast<int>(i % 8);
    s.use_tabs = i % kSettings >= 8;
    s.crlf = test::crlf();
    const std::string args = name + " " + std::to_string(s.indent) + (s.use_tabs ? " t" : "");
    const std::string where = "ondrel " + args + ": ";
    const std::string in = test::read_file(samples[i / kSettings]);
    test::TempDir dir;
    test::write_file(dir / name, in);
    test::Run first = test::run_in(dir.path(), args);
    if (first.status != 0) {
      faults.add(i, where + "status " + std::to_string(first.status));
      return;
    }
    const std::string out = test::read_file(dir / name);
    std::string broken = fuzz::check_proc(in, out);
    if (broken.empty()) broken = test::first_token_difference(in, out);
    if (!broken.empty()) {
      faults.add(i, where + broken);
      return;
    }
    test::Run second = test::run_in(dir.path(), args);
    const std::string again = test::read_file(dir / name);
    if (second.status != 0 || again != out) {
      std::size_t at = 0;
      while (at < out.size() && at < again.size() && out[at] == again[at]) ++at;
      const std::size_t line = 1 + std::count(out.begin(), out.begin() + at, '\n');
      faults.add(i, where + "a second run ends with status " + std::to_string(second.status) +
                        " and differs from line " + std::to_string(line));
      return;
    }
    // The blanks at line ends, which editors drop, change nothing either.
    std::string changed = fuzz::second_run_changes(out, s);
    if (!changed.empty()) faults.add(i, where + changed.substr(0, changed.find('\n')));
  });
  EXPECT_EQ(faults.size(), 0u) << faults.list();
}

}  // namespace
}  // namespace ondrel
