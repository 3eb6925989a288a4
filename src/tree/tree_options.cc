// Reading the tree program's options: short ones may be grouped (-nq) and
// take their value attached or as the next argument; long ones take it
// after "=" or as the next argument; "--" ends the options.
#include "tree/tree_options.h"

#include <cstring>
#include <string_view>

namespace ondrel::tree {
namespace {

// A whole decimal number within [lo, hi], nothing else.
bool number(const std::string& text, int lo, int hi, int& value) {
  // At most four digits keeps v at 9999 or less, so the sum below cannot overflow, and it is just
  // enough for the largest limit asked for, 9999. Leading zeros count as digits: "0008" is read as
  // 8, "00008" is refused.
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  if (v < lo || v > hi) return false;
  // Written only on success, so a refused text leaves the option's field as it was.
  value = v;
  return true;
}

// "c,h,.pc" or "c h": each ending gets its "." if it has none.
bool ext_list(const std::string& text, std::vector<std::string>& exts) {
  std::vector<std::string> got;
  std::string cur;
  // Ends the name gathered in cur. Two separators in a row leave cur empty and add nothing, so "c,
  // h" gives just ".c" and ".h".
  auto take = [&] {
    if (cur.empty() || cur == ".") return;
    got.push_back(cur[0] == '.' ? cur : "." + cur);
    cur.clear();
  };
  for (char ch : text) {
    if (ch == ',' || ch == ' ') {
      take();
    } else {
      cur += ch;
    }
  }
  // The last name has no separator after it to end it.
  take();
  if (got.empty()) return false;
  // The new list replaces the default endings instead of adding to them. A text of separators
  // alone has already failed and leaves exts untouched.
  exts = std::move(got);
  return true;
}

// One row per option. The long name is stored without its dashes; a short_name of 0 means the
// option has no short form.
struct OptionDef {
  char short_name;
  const char* long_name;
  bool takes_value;
  bool optional = false;  // a value only after "="
};
// Parsing learns from this table alone whether an option exists and takes a value; what it does is
// decided in apply, so a new row needs a branch there too.
constexpr OptionDef kOptions[] = {
    {'i', "indent", true},   {'t', "tabs", false},    {'j', "jobs", true},
    {'n', "check", false},   {'d', "diff", false},    {0, "no-backup", false},
    {'q', "quiet", false},   {0, "ext", true},        {0, "version", false},
    {'h', "help", false},    {0, "lines", true},      {0, "changed", true, true},
    {0, "diff-input", true}, {0, "strip", true},      {'U', "unified", true},
    {0, "stdin-name", true}, {0, "exact", false},     {'z', "null", false},
    {0, "no-verify", false},
};

// Checks the value of one option and stores it. Messages give the long name even when the short
// one was typed: "-i 9" is answered with "--indent takes a number from 1 to 8". Options are stored
// as they are met, so after a failure o holds those that came earlier.
bool apply(const OptionDef& opt, const std::string& value, TreeOptions& o, std::string& error) {
  const std::string name = std::string("--") + opt.long_name;
  switch (opt.short_name) {
    case 'i':
      if (!number(value, 1, 8, o.settings.indent)) {
        error = "ondrel-tree: " + name + " takes a number from 1 to 8, not '" + value + "'";
        return false;
      }
      return true;
    case 'j':
      if (!number(value, 1, 1024, o.jobs)) {
        error = "ondrel-tree: " + name + " takes a number from 1 to 1024, not '" + value + "'";
        return false;
      }
      return true;
    case 't':
      o.settings.use_tabs = true;
      return true;
    case 'n':
    case 'd': {
      Mode m = opt.short_name == 'n' ? Mode::check : Mode::diff;
      // in_place doubles as "no mode chosen yet". Repeating -n is therefore harmless, while -n
      // with -d fails in either order.
      if (o.mode != Mode::in_place && o.mode != m) {
        error = "ondrel-tree: --check and --diff cannot be given together";
        return false;
      }
      o.mode = m;
      return true;
    }
    case 'q':
      o.quiet = true;
      return true;
    case 'h':
      o.help = true;
      return true;
    case 'z':
      o.null = true;
      return true;
    // Reached by the options without a short name and also by 'U', all of which are told apart by
    // long name below.
    default:
      break;
  }
  const std::string_view long_name = opt.long_name;
  if (long_name == "lines") {
    LineRange r;
    if (!parse_range(value, r)) {
      error =
          "ondrel-tree: --lines takes N:M, line numbers from 1 with N <= M, not '" + value + "'";
      return false;
    }
    // Repeated --lines options add up, whereas a repeated --indent or --jobs keeps the last value.
    o.lines.add(r.first, r.last);
    return true;
  }
  if (long_name == "changed") {
    o.changed = true;
    // A bare --changed arrives with an empty value and leaves rev alone, which is "HEAD" unless an
    // earlier option set it.
    if (!value.empty()) o.rev = value;
    return true;
  }
  if (long_name == "diff-input") {
    o.diff_input = true;
    o.diff_file = value;
    return true;
  }
  if (long_name == "strip") {
    if (!number(value, 0, 999, o.strip)) {
      error = "ondrel-tree: --strip takes a number from 0 to 999, not '" + value + "'";
      return false;
    }
    return true;
  }
  if (long_name == "unified") {
    if (!number(value, 0, 9999, o.context)) {
      error = "ondrel-tree: --unified takes a number from 0 to 9999, not '" + value + "'";
      return false;
    }
    return true;
  }
  if (long_name == "stdin-name") {
    o.stdin_name = value;
    return true;
  }
  if (std::strcmp(opt.long_name, "no-backup") == 0) {
    o.backup = false;
  } else if (std::strcmp(opt.long_name, "no-verify") == 0) {
    o.verify = false;
  } else if (std::strcmp(opt.long_name, "version") == 0) {
    o.version = true;
  } else if (std::strcmp(opt.long_name, "exact") == 0) {
    // Undoes the three settings that tree_settings() turns on; indent and tabs stay as chosen,
    // wherever they stand on the command line.
    o.settings.trim_blanks = false;
    o.settings.own_line_ends = false;
    // What is left must be --ext. An option added to the table without a branch of its own would
    // end up here and have its value read as name endings.
    o.settings.any_length = false;
  } else if (!ext_list(value, o.exts)) {
    error = "ondrel-tree: --ext takes a list of name endings such as 'c,h,pc'";
    return false;
  }
  return true;
}

}  // namespace

// Works in two stages: the loop stores options and paths in whatever order they come, then the
// checks after it judge the combination, so their result does not depend on that order. Expects o
// with its default values, since paths and ranges are appended and the mode test relies on
// in_place.
bool parse_options(int argc, const char* const* argv, TreeOptions& o, std::string& error) {
  bool options_end = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // A lone "-" is too short to be an option and is kept as a path, as is an empty argument.
    // After "--" even "-x.c" is a path.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Changes k of the outer loop, so an argument taken as a value is not read again as an option
    // or path. The next argument is taken whatever it looks like: "--diff-input -" needs this, and
    // "-j -q" fails later because "-q" is no number.
    auto value_for = [&](const OptionDef& opt, std::string& value, bool attached) {
      if (attached) return true;
      if (k + 1 >= argc) {
        error = std::string("ondrel-tree: --") + opt.long_name + " needs a value";
        return false;
      }
      value = argv[++k];
      return true;
    };
    if (arg[1] == '-') {
      // Only the first "=" splits, so a value may contain others. For "--ext=c,h" eq is 5 and the
      // name is the 3 characters from position 2.
      auto eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionDef* opt = nullptr;
      for (const OptionDef& s : kOptions) {
        // Names must match in full; abbreviations are not accepted.
        if (name == s.long_name) opt = &s;
      }
      if (!opt) {
        error = "ondrel-tree: unknown option '" + arg.substr(0, eq) + "' (see --help)";
        return false;
      }
      std::string value;
      if (!opt->takes_value && eq != std::string::npos) {
        error = "ondrel-tree: --" + name + " takes no value";
        return false;
      }
      // The next argument is never taken here, so in "--changed src" src stays a path.
      if (opt->takes_value && opt->optional) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
      } else if (opt->takes_value) {
        if (eq != std::string::npos) value = arg.substr(eq + 1);
        if (!value_for(*opt, value, eq != std::string::npos)) return false;
      }
      if (!apply(*opt, value, o, error)) return false;
      continue;
    }
    // Walks a group letter by letter. In "-nj4" n is applied first, then j finds "4" attached and
    // ends the group.
    for (std::size_t p = 1; p < arg.size(); ++p) {
      const OptionDef* opt = nullptr;
      for (const OptionDef& s : kOptions) {
        if (s.short_name != 0 && s.short_name == arg[p]) opt = &s;
      }
      if (!opt) {
        error = std::string("ondrel-tree: unknown option '-") + arg[p] + "' (see --help)";
        return false;
      }
      std::string value;
      if (opt->takes_value) {
        bool attached = p + 1 < arg.size();
        // An "=" is not stripped after a short option: "-j=4" gives the value "=4", which is
        // refused.
        if (attached) value = arg.substr(p + 1);
        if (!value_for(*opt, value, attached)) return false;
        // The rest of the argument was the value, so its characters must not be read as further
        // options.
        p = arg.size();
      }
      if (!apply(*opt, value, o, error)) return false;
    }
  }
  // Help and version need no path and skip the combination checks, but an unknown option or bad
  // value anywhere has already failed in the loop.
  if (o.help || o.version) return true;
  if (o.null && o.mode == Mode::diff) {
    error = "ondrel-tree: --null lists names, which --diff does not";
    return false;
  }
  const bool some_lines = !o.lines.empty();
  // Each flag counts as 0 or 1, so --lines with --changed gives 2 and is refused.
  if (some_lines + o.changed + o.diff_input > 1) {
    error = "ondrel-tree: only one of --lines, --changed and --diff-input can be given";
    return false;
  }
  if (o.changed && o.rev.empty()) {
    error = "ondrel-tree: --changed= needs a revision";
    return false;
  }
  // Must come before the test for missing paths. With --diff-input the paths may stay empty, as
  // the diff itself names files.
  if (o.paths.empty() && o.changed) o.paths.push_back(".");
  if (o.paths.empty() && !o.diff_input) {
    error = "ondrel-tree: no file or directory given (see --help)";
    return false;
  }
  bool stdin_path = false;
  // Compares only the text, so "-" means standard input even after "--"; a file of that name can
  // be given as "./-".
  for (const std::string& p : o.paths) stdin_path = stdin_path || p == "-";
  if (stdin_path && o.paths.size() > 1) {
    error = "ondrel-tree: '-' (standard input) must be the only PATH";
    return false;
  }
  if (stdin_path && (o.changed || o.diff_input)) {
    error = "ondrel-tree: '-' (standard input) cannot be given with --changed or --diff-input";
    return false;
  }
  // Line numbers make sense for one text only. "-" counts as that one, so --lines works on
  // standard input too.
  if (some_lines && o.paths.size() != 1) {
    error = "ondrel-tree: --lines takes exactly one file";
    return false;
  }
  return true;
}

// The limits and defaults in this text are written out by hand and must be changed together with
// apply and TreeOptions. It contains a "%", so it must be printed as plain text, not used as a
// printf format.
std::string tree_usage() {
  return "Usage: ondrel-tree [options] PATH...\n"
         "       ondrel-tree [options] -          (standard input to standard output)\n"
         "Re-indents every C, C++, Java and Pro*C file under each PATH in place,\n"
         "with the layout of ondrel. Unlike ondrel it writes no blank or tab at a\n"
         "line end (but in literals), keeps each file's line ends (its first line\n"
         "decides) and formats literals of any length; a literal left open at a\n"
         "bare line end fails the file, which is then left alone.\n"
         "\n"
         "  -i, --indent N   columns per level, 1 to 8 (default 4)\n"
         "  -t, --tabs       a tab for each full 8 columns of indentation\n"
         "  -j, --jobs N     threads (default: the number of processors)\n"
         "  -n, --check      write nothing; list the files that would change\n"
         "  -d, --diff       write nothing; print a unified diff of the changes\n"
         "  -U, --unified N  lines of context in the diff (default 3)\n"
         "      --no-backup  make no .bak file\n"
         "      --no-verify  do not compare each formatted text token by token with\n"
         "                   its source before it is written, listed or shown (the\n"
         "                   comparison takes some 5 to 15 % more time)\n"
         "      --ext LIST   name endings to take, such as 'c,h,pc'\n"
         "                   (default c,h,cc,cpp,cxx,hh,hpp,hxx,java,pc)\n"
         "      --exact      exactly the bytes of ondrel: its blanks at line ends,\n"
         "                   its line ends and its 256-character literal limit\n"
         "  -z, --null       end each listed name with a NUL byte (for xargs -0)\n"
         "  -q, --quiet      only failures and the summary\n"
         "      --version    the version\n"
         "  -h, --help       this text\n"
         "\n"
         "Only some lines (the rest of each file stays byte for byte):\n"
         "      --lines N:M       lines N to M of the one file given; repeatable\n"
         "      --changed[=REV]   the lines that differ from git's REV (default HEAD)\n"
         "                        under the PATHs (default .); untracked files whole\n"
         "      --diff-input FILE the added lines of a unified diff ('-': standard\n"
         "                        input), in the files it names\n"
         "      --strip N         parts taken off the diff's names, as patch -p\n"
         "                        (default 1)\n"
         "      --stdin-name PATH the name of standard input in messages\n"
         "A range that takes part of a comment, literal, directive, for header or\n"
         "SQL statement takes all of it.\n"
         "\n"
         "Directories are walked in name order; hidden directories and links to\n"
         "directories are skipped. A file named on the command line is always taken.\n"
         "Without -z, a listed name with a control character is C-quoted, as git\n"
         "quotes it.\n"
         "With '-', the formatted text goes to standard output and nothing to\n"
         "standard error unless it fails.\n"
         "Exit status: 0 all well, 1 --check or --diff found changes, 2 a file\n"
         "failed (or git or the diff input could not be read), 64 a usage error.\n";
}

// Ends in a newline, like the usage text, so it can be printed as it is.
std::string tree_version() { return "ondrel-tree 1.0.0\n"; }

}  // namespace ondrel::tree
