// The checks that every input must pass, shared by the fuzz target, its
// replay main and the replay test. A failed check returns what it saw; the
// fuzz target then aborts, so that libFuzzer saves the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/format.h"
#include "io/line_marks.h"
#include "proc.h"
#include "tree/line_map.h"

namespace ondrel::fuzz {

// The text without the characters that formatting may add, drop or move:
// blanks, tabs, carriage returns, line ends and the "*" that block comments
// re-align.
inline std::string visible(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char ch : text) {
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '*') s += ch;
  }
  return s;
}

// A source that hands out the input in blocks of a chosen size and counts
// how often it is asked, so that block boundaries fall everywhere and no
// byte is fetched twice.
class ChunkSource final : public Source {
 public:
  ChunkSource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  bool next(const unsigned char*& data, std::size_t& size) override {
    ++calls;
    size = text_.size() < chunk_ ? text_.size() : chunk_;
    data = reinterpret_cast<const unsigned char*>(text_.data());
    text_.remove_prefix(size);
    return true;
  }
  std::size_t calls = 0;

 private:
  std::string_view text_;
  std::size_t chunk_;
};

inline std::string fail(const char* what, const Settings& s, std::string_view a,
                        std::string_view b) {
  auto show = [](const char* label, std::string_view t) {
    return std::string(label) + " (" + std::to_string(t.size()) +
           " bytes): " + std::string(t.substr(0, 400)) + "\n";
  };
  return std::string("check failed: ") + what + " (indent " + std::to_string(s.indent) + ", tabs " +
         std::to_string(s.use_tabs) + ", crlf " + std::to_string(s.crlf) + ", tree output " +
         std::to_string(s.trim_blanks) + ")\n" +
         show("first", a) + show("second", b);
}

// The settings come from the first byte, so that the fuzzer reaches every
// indent width with and without tabs, both line ends, and ondrel-tree's
// output beside ondrel's; the whole input, that byte included, is the text
// to format.
inline Settings settings_for(std::string_view input) {
  unsigned b = input.empty() ? 3 : static_cast<unsigned char>(input[0]);
  Settings s;
  s.indent = static_cast<int>(b % 8) + 1;
  s.use_tabs = (b / 8) % 2 != 0;
  s.crlf = (b / 16) % 2 != 0;
  s.trim_blanks = s.own_line_ends = s.any_length = (b / 32) % 2 != 0;
  return s;
}

// The text without the blanks and tabs at its line ends, as editors save it.
// A last line without a line end keeps them: the layout of C at the end of
// the input may tell "else" from "else ".
inline std::string without_line_end_blanks(std::string_view text) {
  std::string out, blanks;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      blanks += ch;
      continue;
    }
    if (ch != '\n' && ch != '\r') out += blanks;
    blanks.clear();
    out += ch;
  }
  return out + blanks;
}

// Empty when the formatted text `first` formatted again with the same
// settings comes back byte for byte, and so does it with the blanks at its
// line ends dropped (which the layout may not depend on); otherwise what
// changed.
inline std::string second_run_changes(std::string_view first, const Settings& s) {
  Result second = format(first, s);
  if (second.text != first) return "a second run changes it:\n" + second.text;
  std::string saved = without_line_end_blanks(first);
  std::string again = without_line_end_blanks(format(saved, s).text);
  if (again != saved) return "without the blanks at line ends a second run changes it:\n" + again;
  return {};
}

// Empty when the line map, fed in blocks of `chunk`, cuts the input and
// the formatted text into groups that hold all of both, and the formatted
// text of each input line keeps that line's own visible text.
inline std::string line_map_changes(std::string_view input, const Settings& s, std::size_t chunk,
                                    const Result& first) {
  struct Lines final : tree::GroupUser {
    bool group(const tree::Group& g) override {
      std::size_t in_from = 0, out_from = 0;
      for (long k = 0; k < g.lines; ++k) {
        in.emplace_back(g.input.substr(in_from, g.in_ends[k] - in_from));
        out.emplace_back(g.output.substr(out_from, g.out_ends[k] - out_from));
        in_from = g.in_ends[k];
        out_from = g.out_ends[k];
      }
      if (in_from != g.input.size() || out_from != g.output.size()) broken = true;
      return true;
    }
    std::vector<std::string> in, out;
    bool broken = false;
  } lines;
  LineMarks marks;
  tree::GroupSink groups(marks, lines);
  ChunkSource blocks(input, chunk);
  tree::MarkedSource in(blocks, marks, groups);
  std::string report;
  Status status = format_marked(in, groups, s, marks, report);
  if (status != first.status)
    return fail("the marked run ends differently", s, first.report, report);
  if (status != Status::ok) return {};
  groups.finish();
  std::string all_in, all_out;
  for (const std::string& l : lines.in) all_in += l;
  for (const std::string& l : lines.out) all_out += l;
  if (lines.broken || all_in != input) return fail("the groups lose input", s, input, all_in);
  if (all_out != first.text) return fail("the groups lose output", s, first.text, all_out);
  for (std::size_t k = 0; k < lines.in.size(); ++k) {
    std::string_view line = lines.in[k];
    if (k + 1 == lines.in.size()) {
      while (!line.empty() && line.back() == 26) line.remove_suffix(1);
    }
    if (visible(line) != visible(lines.out[k]))
      return fail("an input line's output holds another text", s, line, lines.out[k]);
  }
  return {};
}

// Empty when the input passes every check.
inline std::string check_one(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Settings settings = settings_for(input);

  Result first = format(input, settings);
  const Status refused = settings.any_length ? Status::open_literal : Status::too_long;
  if (first.status != Status::ok && first.status != refused) {
    return fail("status is neither 0 nor the refusal", settings, first.text, first.report);
  }

  // A second run, fed in small blocks, must give the same bytes: nothing
  // outlives a run, and block boundaries change nothing.
  std::size_t chunk = size > 1 ? static_cast<unsigned char>(input[1]) % 61 + 1 : 1;
  ChunkSource in(input, chunk);
  std::string text, report;
  StringSink out(text);
  Status status = format_stream(in, out, settings, report);
  if (status != first.status)
    return fail("second run ends differently", settings, first.report, report);
  if (status == Status::open_literal) {
    // The file fails and its output is dropped. How much of it got out
    // depends on the blocks: until the input has shown its first line end,
    // the output waits for it. So one is the start of the other.
    std::string_view a = text, b = first.text;
    if (a.size() > b.size()) std::swap(a, b);
    if (b.substr(0, a.size()) != a)
      return fail("second run writes other bytes before the failure", settings, first.text, text);
  } else if (text != first.text) {
    return fail("second run writes other bytes", settings, first.text, text);
  }
  if (report != first.report)
    return fail("second run reports otherwise", settings, first.report, report);
  // Each block is fetched once, and the end is asked for at most twice.
  if (in.calls > size / chunk + 3)
    return fail("input fetched more than once", settings, input, text);

  std::string mapped = line_map_changes(input, settings, chunk, first);
  if (!mapped.empty()) return mapped;

  if (first.status == Status::ok) {
    // Formatting changes whitespace only. A run of Ctrl-Z bytes at the very
    // end is the end of a DOS file, not text.
    std::string_view kept = input;
    while (!kept.empty() && kept.back() == 26) kept.remove_suffix(1);
    std::string want = visible(kept), got = visible(first.text);
    if (want != got) return fail("more than whitespace changed", settings, want, got);
  }

  // The input's bytes also choose a Pro*C program, whose statements and C
  // must keep their text. Its size grows with the input's, so that the
  // many small inputs stay quick.
  std::size_t used = 0;
  ProcGenerator gen([&] { return used < size ? data[used++] : 0u; }, static_cast<int>(size / 64));
  std::string proc = gen.program();
  Result formatted = format(proc, settings);
  if (formatted.status != Status::ok)
    return fail("generated Pro*C does not end with status 0", settings, proc, formatted.text);
  std::string broken = check_proc(proc, formatted.text);
  if (!broken.empty()) return fail(broken.c_str(), settings, proc, formatted.text);
  // Formatted Pro*C stays formatted.
  std::string changed = second_run_changes(formatted.text, settings);
  if (!changed.empty()) return fail(changed.c_str(), settings, formatted.text, changed);
  return {};
}

}  // namespace ondrel::fuzz
