// A unified diff from the line map, as the groups come: an input line
// whose formatted text is itself is context, any other is removed and its
// formatted lines added. No search is needed, and only the hunk being
// built and a few lines of context before it are held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tree/line_map.h"
#include "tree/ranges.h"

namespace ondrel::tree {

class DiffWriter final : public GroupUser {
 public:
  // Hunks go to `out` under the headers "--- a/NAME" and "+++ b/NAME",
  // with `context` lines of context and hunks joined as diff -u joins
  // them. With `ranges`, a group that they do not touch stays as it is.
  DiffWriter(std::string name, bool colour, int context, Ranges* ranges, std::string& out);
  bool group(const Group& g) override;
  // After the last group. Nothing is written when nothing changed.
  void finish();

 private:
  void context_line(std::string_view line);
  void change(std::string_view removed, std::string_view added);
  void line(char mark, const char* paint, std::string_view text);
  void close_hunk();
  void end_run();

  std::string name_;
  bool colour_;
  long context_;
  Ranges* ranges_;
  std::string& out_;
  bool headed_ = false;

  long old_line_ = 0, new_line_ = 0;  // lines of each side before the current one
  // The context lines before a hunk: a ring of the last `context_`.
  std::vector<std::string> before_;
  long before_n_ = 0, before_at_ = 0;
  // The hunk being built.
  bool open_ = false;
  std::string body_;
  std::string added_;  // the added lines of the current run of changes
  long old_start_ = 0, new_start_ = 0, old_n_ = 0, new_n_ = 0;
  std::vector<std::size_t> trailing_;  // where each context line after its last change begins
};

}  // namespace ondrel::tree
