// ondrel-tree's own output on real code, through the real program on
// copies in temporary directories: no line ends in a blank or tab outside
// data, the same tokens, a second run that changes nothing, nothing new for
// `git diff --check`; each file's line ends kept, CR LF ones made from real
// headers among them; literals of any length; a stray quote reported with
// its line and its file left alone.
#include <gtest/gtest.h>

#include <set>

#include "c_tokens.h"
#include "real_code.h"
#include "tree_support.h"

namespace ondrel {
namespace {

using test::read_file;
using test::run_tree_in;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// A spread of `n` of the files, as the corpus check samples.
std::vector<fs::path> spread(const std::vector<fs::path>& files, std::size_t n) {
  if (files.size() <= n) return files;
  std::vector<fs::path> kept;
  for (std::size_t i = 0; i < n; ++i) kept.push_back(files[i * files.size() / n]);
  return kept;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// Empty when every line of the output that ends in a blank or tab, or
// whose line end is not the one its first line end says, stands as it is
// in the source: such a line can only be data, which is copied as it is.
std::string stray_line_ends(const std::string& source, const std::string& out) {
  const std::vector<std::string> source_lines = lines_of(source);
  const std::set<std::string> as_they_stand(source_lines.begin(), source_lines.end());
  const std::size_t first = out.find('\n');
  const bool crlf = first != std::string::npos && first > 0 && out[first - 1] == '\r';
  const std::vector<std::string> lines = lines_of(out);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    const bool has_end = k + 1 < lines.size() || out.back() == '\n';
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    const bool blank_end = !line.empty() && (line.back() == ' ' || line.back() == '\t');
    const bool other_end = has_end && cr != crlf;
    if ((blank_end || other_end) && as_they_stand.count(lines[k]) == 0) {
      return "line " + std::to_string(k + 1) +
             (blank_end ? " ends in a blank: [" : " has another line end: [") + line + "]";
    }
  }
  return "";
}

// Formats a copy of `files` with ondrel-tree and checks each formatted file
// against its source; returns the formatted texts by path.
std::map<std::string, std::string> format_and_check(const std::map<std::string, std::string>& files,
                                                    const std::string& what) {
  TempDir dir;
  test::make_tree(dir / "orig", files);
  test::make_tree(dir / "out", files);
  auto r = run_tree_in(dir.path(), "-q --no-backup out");
  EXPECT_TRUE(r.status == 0 || r.status == 2) << what << ": " << r.err;
  std::map<std::string, std::string> formatted;
  std::size_t checked = 0;
  for (const auto& [name, source] : files) {
    SCOPED_TRACE(what + ": " + name);
    const std::string out = read_file(dir / "out" / name);
    if (r.err.find("out/" + name + ": ") != std::string::npos) {
      EXPECT_TRUE(out == source) << "a failed file was changed";
      continue;
    }
    ++checked;
    formatted[name] = out;
    EXPECT_EQ(stray_line_ends(source, out), "");
    if (test::c_family_text(source)) EXPECT_EQ(test::first_token_difference(source, out), "");
  }
  EXPECT_GT(checked, files.size() / 2) << what << ": " << r.err;
  // Formatted again, nothing changes; Pro*C is left out, as an SQL
  // statement's levels come from its own columns.
  auto again = run_tree_in(dir.path(), "-n --ext c,h,cc,cpp,hpp,java out");
  EXPECT_EQ(again.out, "") << what << ": changed by a second run";
  // git finds no white space fault that the sources did not have.
  if (test::have("git")) {
    std::string cmd = "cd '" + dir.path().string() +
                      "' && git -c core.whitespace=cr-at-eol diff --no-index --check orig out 2>&1";
    std::string seen;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) seen.append(buf, n);
      ::pclose(p);
    }
    EXPECT_EQ(seen.substr(0, 2000), "") << what;
  }
  return formatted;
}

// The sources of a directory, by path, spread to `n` of them.
std::map<std::string, std::string> sources_under(const fs::path& top, std::size_t n,
                                                 std::initializer_list<const char*> exts) {
  std::map<std::string, std::string> files;
  auto found =
      test::files_under(top, [&](const fs::path& p) { return test::has_extension(p, exts); });
  for (const auto& p : spread(found, n))
    files[fs::relative(p, top).generic_string()] = read_file(p);
  return files;
}

const fs::path kExamples = fs::path(ONDREL_SOURCE_DIR) / "examples";

TEST(TreeOutput, ExamplesAndSystemHeaders) {
  auto files = sources_under(kExamples, 1000, {".c", ".cpp", ".h", ".java", ".pc"});
  if (fs::is_directory("/usr/include")) {
    for (auto& [name, text] : sources_under("/usr/include", 40, {".h"}))
      files["inc/" + name] = text;
  }
  format_and_check(files, "the examples and system headers");
}

// The JDK's sources: a spread of them, and all those with a literal longer
// than 256 characters, which now format like any other file.
TEST(TreeOutput, JdkSourcesWithLongLiterals) {
  TempDir jdk;
  const std::string why = test::unpack_jdk_sources(jdk.path());
  if (!why.empty()) GTEST_SKIP() << why;
  std::map<std::string, std::string> files;
  std::size_t long_ones = 0;
  const auto all = test::java_files_under(jdk.path());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string text = read_file(all[i]);
    bool is_long = false;
    // Only a file with a line that long is lexed.
    std::size_t longest = 0;
    for (std::size_t from = 0, nl; from < text.size(); from = nl + 1) {
      nl = text.find('\n', from);
      if (nl == std::string::npos) nl = text.size();
      longest = std::max(longest, nl - from);
    }
    if (longest > 258) {
      for (const test::Token& t : test::c_tokens(text)) {
        if (t.text.size() > 258 && t.text[0] == '"' && t.text.rfind("\"\"\"", 0) != 0)
          is_long = true;
      }
    }
    if (is_long || i % (all.size() / 60 + 1) == 0) {
      files[fs::relative(all[i], jdk.path()).generic_string()] = text;
      long_ones += is_long;
    }
  }
  ASSERT_GT(long_ones, 50u);
  auto formatted = format_and_check(files, "the JDK sources");
  std::size_t long_formatted = 0;
  for (const auto& [name, text] : formatted) {
    for (const test::Token& t : test::c_tokens(text)) {
      if (t.text.size() > 258 && t.text[0] == '"' && t.text.rfind("\"\"\"", 0) != 0) {
        ++long_formatted;
        break;
      }
    }
  }
  EXPECT_GT(long_formatted, long_ones * 9 / 10);
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// Real headers with CR LF line ends (as `sed 's/$/\r/'` makes them), the
// same with LF, and mixed: every line end follows the first one.
TEST(TreeOutput, EachFileKeepsItsLineEnds) {
  if (!fs::is_directory("/usr/include")) GTEST_SKIP() << "no /usr/include here";
  std::map<std::string, std::string> files;
  for (const auto& [name, text] : sources_under("/usr/include", 30, {".h"})) {
    if (text.find('\r') != std::string::npos) continue;
    files["lf/" + name] = text;
    files["crlf/" + name] = with_crlf(text);
    const std::size_t half = text.find('\n', text.size() / 2);
    if (half == std::string::npos) continue;
    files["lf_first/" + name] = text.substr(0, half + 1) + with_crlf(text.substr(half + 1));
    files["crlf_first/" + name] = with_crlf(text.substr(0, half + 1)) + text.substr(half + 1);
  }
  auto formatted = format_and_check(files, "line ends");
  std::size_t crlf = 0;
  for (const auto& [name, out] : formatted) {
    SCOPED_TRACE(name);
    const bool want_crlf = name.rfind("crlf", 0) == 0;
    std::size_t bare = 0, with_cr = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (out[k] != '\n') continue;
      (k > 0 && out[k - 1] == '\r' ? with_cr : bare) += 1;
    }
    if (want_crlf) {
      EXPECT_EQ(bare, 0u);
      ++crlf;
    } else {
      EXPECT_EQ(with_cr, 0u);
      EXPECT_EQ(out.find('\r'), std::string::npos);
    }
  }
  EXPECT_GT(crlf, 20u);
}

// A file over 8 MiB is formatted on the workers that have no file of
// their own, and comes out byte for byte as on one thread: headers with
// blanks at line ends, the same with CR LF line ends, and with a stray quote
// near the end, whose line is reported as on one thread, beside small files.
TEST(TreeOutput, ALargeFileComesOutAsOnOneThread) {
  if (!fs::is_directory("/usr/include")) GTEST_SKIP() << "no /usr/include here";
  std::string big;
  for (const auto& [name, text] : sources_under("/usr/include", 4000, {".h"})) {
    if (text.find('\r') != std::string::npos) continue;
    std::size_t k = 0;
    for (char ch : text) {
      if (ch == '\n' && ++k % 5 == 0) big += "  \t";
      big += ch;
    }
    if (!big.empty() && big.back() != '\n') big += '\n';
    if (big.size() > (9u << 20)) break;
  }
  ASSERT_GT(big.size(), 9u << 20);
  const std::map<std::string, std::string> files = {
      {"big/lf.h", big},
      {"big/crlf.h", with_crlf(big)},
      {"big/open.c", big + "char *s = \"abc\nint x;\n" + big.substr(0, 100000)},
      {"small/a.c", "int main()\n{\nreturn 0;   \n}\n"},
      {"small/b.h", "#ifndef B\n#define B\nstruct b {\nint x;\n};\n#endif\n"}};
  TempDir dir;
  test::make_tree(dir / "one", files);
  test::make_tree(dir / "many", files);
  auto one = run_tree_in(dir / "one", "-q --no-backup -j 1 .");
  auto many = run_tree_in(dir / "many", "-q --no-backup -j 8 .");
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(many.status, one.status);
  // The same messages, but for the time in the summary.
  EXPECT_EQ(many.err.substr(0, many.err.find(" failed (")),
            one.err.substr(0, one.err.find(" failed (")));
  EXPECT_NE(one.err.find("./big/open.c: the string or character literal opened on line "),
            std::string::npos)
      << one.err;
  EXPECT_EQ(one.err.find("lf.h"), std::string::npos) << one.err;
  const auto want = test::read_tree(dir / "one"), got = test::read_tree(dir / "many");
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, text] : want) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(got.at(name) == text) << "the output differs";
  }
  EXPECT_FALSE(want.at("big/lf.h") == big);
  EXPECT_TRUE(want.at("big/open.c") == files.at("big/open.c"));
}

TEST(TreeOutput, AStrayQuoteIsReportedWithItsLineAndLeftAlone) {
  TempDir dir;
  const std::string prose =
      "#include <stdio.h>\n#if 0\nThis isn't built any more.\n#endif\nint main()\n{\n"
      "puts(\"done\");\n}\n";
  const std::string open =
      "#include <stdio.h>\nstatic const char *greeting = \"hello;\nint main()\n{\n"
      "puts(greeting);\n}\n";
  test::make_tree(dir.path(), {{"prose.c", prose}, {"open.c", open}, {"good.c", "int x;\n"}});
  auto r = run_tree_in(dir.path(), "-q .");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(test::nl("./prose.c: the string or character literal opened on line 3 is "
                                "not closed on its line (a stray quote?); left as it was\n")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(test::nl("./open.c: the string or character literal opened on line 2 is "
                                "not closed on its line (a stray quote?); left as it was\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir / "prose.c"), prose);
  EXPECT_EQ(read_file(dir / "open.c"), open);
  EXPECT_FALSE(fs::exists(dir / "prose.bak"));
  // --exact keeps ondrel's bytes, and its limit: a literal over 256
  // characters fails there, and only there.
  const std::string long_literal = "char *s = \"" + std::string(300, 'x') + "\";\n";
  write_file(dir / "long.c", long_literal);
  auto exact = run_tree_in(dir.path(), "-q --exact long.c");
  EXPECT_EQ(exact.status, 2);
  EXPECT_NE(exact.err.find("256"), std::string::npos) << exact.err;
  EXPECT_EQ(run_tree_in(dir.path(), "-q long.c").status, 0);
  EXPECT_EQ(read_file(dir / "long.c"), long_literal);
}

// -z ends each name in a NUL byte; without it, a name with a control
// character is C-quoted, as git quotes it.
TEST(TreeOutput, NamesForOtherPrograms) {
  if (test::on_windows()) GTEST_SKIP() << "Windows names hold no line end";
  TempDir dir;
  test::make_tree(
      dir.path(),
      {{"a b.c", "f(){\nx;}\n"}, {"new\nline.c", "f(){\nx;}\n"}, {"tab\there.c", "f(){\nx;}\n"}});
  auto plain = run_tree_in(dir.path(), "-n .");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "./a b.c\n\"./new\\nline.c\"\n\"./tab\\there.c\"\n");
  auto nul = run_tree_in(dir.path(), "-n -z .");
  static const char kNul[] = "./a b.c\0./new\nline.c\0./tab\there.c\0";
  EXPECT_EQ(nul.out, std::string(kNul, sizeof kNul - 1));
  EXPECT_NE(nul.err.find("3 files: 3 would change, 0 unchanged, 0 failed"), std::string::npos)
      << nul.err;
}

}  // namespace
}  // namespace ondrel
