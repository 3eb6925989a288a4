// Reading hunks: only the new side's line numbers matter, counted through
// context and added lines.
#include "tree/diff_input.h"

#include <algorithm>
#include <map>

#include "platform/program.h"

namespace ondrel::tree {
namespace {

bool digits(std::string_view& s, long& v) {
  std::size_t k = 0;
  v = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9' && k < 12) v = v * 10 + (s[k++] - '0');
  if (k == 0) return false;
  s.remove_prefix(k);
  return true;
}

// "-a[,b] +c[,d] @@": the old and new counts and the new start.
bool hunk_head(std::string_view s, long& old_n, long& new_start, long& new_n) {
  long old_start = 0;
  if (s.empty() || s[0] != '-') return false;
  s.remove_prefix(1);
  if (!digits(s, old_start)) return false;
  old_n = 1;
  if (!s.empty() && s[0] == ',') {
    s.remove_prefix(1);
    if (!digits(s, old_n)) return false;
  }
  if (s.size() < 2 || s[0] != ' ' || s[1] != '+') return false;
  s.remove_prefix(2);
  if (!digits(s, new_start)) return false;
  new_n = 1;
  if (!s.empty() && s[0] == ',') {
    s.remove_prefix(1);
    if (!digits(s, new_n)) return false;
  }
  return s.size() >= 3 && s.substr(0, 3) == " @@";
}

// A name in C quoting, as git writes a name that holds control characters
// or quotes: the escapes of C and bytes in octal. False for any other.
bool unquoted(std::string_view q, std::string& name) {
  static constexpr std::string_view kFrom = "abtnvfr\\\"";
  static constexpr std::string_view kTo = "\a\b\t\n\v\f\r\\\"";
  name.clear();
  for (std::size_t k = 0; k < q.size(); ++k) {
    if (q[k] != '\\') {
      name += q[k];
      continue;
    }
    if (++k == q.size()) return false;
    if (std::size_t e = kFrom.find(q[k]); e != std::string_view::npos) {
      name += kTo[e];
    } else if (k + 2 < q.size() && q[k] >= '0' && q[k] <= '3' && q[k + 1] >= '0' &&
               q[k + 1] <= '7' && q[k + 2] >= '0' && q[k + 2] <= '7') {
      name += static_cast<char>((q[k] - '0') * 64 + (q[k + 1] - '0') * 8 + (q[k + 2] - '0'));
      k += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The name after "+++ ", without a date behind a tab or quotes, with
// `strip` parts taken off and "./" parts and doubled slashes dropped, so
// that one file has one name; empty for /dev/null or too few parts.
bool new_name(std::string_view s, int strip, std::string& name) {
  std::size_t tab = s.find('\t');
  if (tab != std::string_view::npos) s = s.substr(0, tab);
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    if (!unquoted(s.substr(1, s.size() - 2), name)) return false;
  } else {
    name = s;
  }
  if (name == "/dev/null") {
    name.clear();
    return true;
  }
  for (int k = 0; k < strip; ++k) {
    std::size_t slash = name.find('/');
    if (slash == std::string::npos) {
      name.clear();
      return true;
    }
    name.erase(0, slash + 1);
  }
  std::string plain;
  for (std::size_t from = 0; from <= name.size();) {
    std::size_t slash = std::min(name.find('/', from), name.size());
    std::string_view part(name.data() + from, slash - from);
    if (!part.empty() && part != ".") {
      if (!plain.empty()) plain += '/';
      plain += part;
    }
    from = slash + 1;
  }
  if (!name.empty() && name[0] == '/') plain.insert(0, "/");
  name = plain;
  return true;
}

// Whether a name stays inside the tree the diff is applied in: not
// absolute, no drive, no ".." part. As patch does, a diff may not reach
// out of it.
bool inside_tree(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = name.find_first_of("/\\", from);
    if (name.compare(from, end == std::string::npos ? std::string::npos : end - from, "..") == 0)
      return false;
    if (end == std::string::npos) return true;
    from = end + 1;
  }
}

}  // namespace

bool parse_unified(std::string_view diff, int strip, std::vector<FileRanges>& files,
                   std::string& why) {
  std::size_t pos = 0;
  long line_no = 0;
  FileRanges* cur = nullptr;                 // until the next file's name, which may grow `files`
  std::map<std::string, std::size_t> index;  // a file named twice is one entry
  auto next_line = [&](std::string_view& line) {
    if (pos >= diff.size()) return false;
    std::size_t nl = diff.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? diff.size() : nl;
    line = diff.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++line_no;
    return true;
  };
  std::string_view line;
  while (next_line(line)) {
    if (line.substr(0, 4) == "+++ ") {
      std::string name;
      cur = nullptr;
      if (!new_name(line.substr(4), strip, name)) {
        why = "line " + std::to_string(line_no) + " of the diff quotes a name as git never does";
        return false;
      }
      if (name.empty()) continue;
      if (!inside_tree(name)) {
        why = "line " + std::to_string(line_no) +
              " of the diff names a file outside the tree: " + name;
        return false;
      }
      auto [at, fresh] = index.emplace(name, files.size());
      if (fresh) files.push_back({name, {}, false});
      cur = &files[at->second];
      continue;
    }
    if (line.substr(0, 3) != "@@ ") continue;
    long old_n = 0, new_line = 0, new_n = 0;
    if (!hunk_head(line.substr(3), old_n, new_line, new_n)) {
      why = "line " + std::to_string(line_no) + " of the diff is not a hunk head";
      return false;
    }
    // The lines of the hunk, as far as its counts go.
    while (old_n > 0 || new_n > 0) {
      if (!next_line(line)) break;
      char mark = line.empty() ? ' ' : line[0];
      if (mark == '\\') continue;
      if (mark == '+') {
        if (cur) cur->ranges.add(new_line, new_line);
        ++new_line;
        --new_n;
      } else if (mark == '-') {
        --old_n;
      } else if (mark == ' ') {
        ++new_line;
        --new_n;
        --old_n;
      } else {
        why = "line " + std::to_string(line_no) + " of the diff ends its hunk early";
        return false;
      }
    }
  }
  // Files whose hunks only removed lines have nothing to format.
  std::vector<FileRanges> kept;
  for (FileRanges& f : files) {
    if (f.whole || !f.ranges.empty()) kept.push_back(std::move(f));
  }
  files = std::move(kept);
  return true;
}

bool git_changes(const std::string& rev, const std::vector<std::string>& paths,
                 std::vector<FileRanges>& files, std::string& why) {
  if (!on_path("git")) {
    why = "git is not on PATH";
    return false;
  }
  // A revision that git could read as an option is none.
  if (rev.empty() || rev[0] == '-') {
    why = "no revision '" + rev + "' in this repository";
    return false;
  }
  std::string out;
  int status = 0;
  if (!run_program({"git", "rev-parse", "--is-inside-work-tree", "--show-prefix"}, out, status)) {
    why = "git could not be run";
    return false;
  }
  if (status != 0 || out.substr(0, 4) != "true") {
    why = "not in a git work tree";
    return false;
  }
  // Where the current directory lies below the top of the work tree.
  std::string prefix = out.substr(out.find('\n') + 1);
  while (!prefix.empty() && (prefix.back() == '\n' || prefix.back() == '\r')) prefix.pop_back();
  out.clear();
  if (!run_program({"git", "rev-parse", "--verify", "--quiet", rev + "^{commit}"}, out, status) ||
      status != 0) {
    why = "no revision '" + rev + "' in this repository";
    return false;
  }
  // The user's settings must not change the form of the diff: colours,
  // other prefixes, names relative to the current directory, external
  // diff programs.
  std::vector<std::string> diff_args = {"git",
                                        "-c",
                                        "core.quotepath=off",
                                        "-c",
                                        "diff.relative=false",
                                        "diff",
                                        "-U0",
                                        "--no-color",
                                        "--no-ext-diff",
                                        "--no-renames",
                                        "--no-textconv",
                                        "--src-prefix=a/",
                                        "--dst-prefix=b/",
                                        rev,
                                        "--"};
  diff_args.insert(diff_args.end(), paths.begin(), paths.end());
  out.clear();
  if (!run_program(diff_args, out, status) || status != 0) {
    why = "git diff failed";
    return false;
  }
  if (!parse_unified(out, 1, files, why)) {
    why = "git diff: " + why;
    return false;
  }
  std::vector<std::string> untracked_args = {
      "git", "ls-files", "--others", "--exclude-standard", "--full-name", "-z", "--"};
  untracked_args.insert(untracked_args.end(), paths.begin(), paths.end());
  out.clear();
  if (!run_program(untracked_args, out, status) || status != 0) {
    why = "git ls-files failed";
    return false;
  }
  for (std::size_t from = 0; from < out.size();) {
    std::size_t end = out.find('\0', from);
    if (end == std::string::npos) end = out.size();
    if (end > from) files.push_back({out.substr(from, end - from), {}, true});
    from = end + 1;
  }
  // git names files from the top of the work tree; the run names them from
  // the current directory.
  std::string up;
  for (char ch : prefix) {
    if (ch == '/') up += "../";
  }
  for (FileRanges& f : files) {
    if (!prefix.empty() && f.path.compare(0, prefix.size(), prefix) == 0) {
      f.path.erase(0, prefix.size());
    } else {
      f.path = up + f.path;
    }
  }
  return true;
}

}  // namespace ondrel::tree
