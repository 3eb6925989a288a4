// The program's own texts, byte for byte.
#include "driver/messages.h"

namespace ondrel {

namespace {
constexpr std::string_view kName = "ondrel";

// The views may point into temporaries, such as the string where() returns: those live until the
// call's full expression ends, and by then their bytes are copied into the result.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}
}  // namespace

// run() adds this before it checks anything, so it precedes the text of every outcome.
std::string banner() {
  return "Brisquel for C/C++/Java        Version 2.1n Aug 14, 1997\n"
         "Also indenting Oracle Pro-C SQL\n";
}

// The leading line feed leaves a blank line after the banner. `started_as` is argv[0] as given, or
// empty when argc is 0. The range 1 to 8 and the default 4 restate what indent_option() does, so
// they must change together.
std::string usage(std::string_view started_as) {
  return cat({"\nUsage: ",
              kName,
              " input.fil [indent] [tab]\n",
              "(Executing:  ",
              started_as,
              ")\n\n",
              "input.fil - input source file in current directory\n",
              "          - enclose long file name with space in double quotes\n",
              "indent    - where 'indent' is a number from 1 to 8 equal\n",
              "            to number of spaces for each indent level\n",
              "            Default 4 if not supplied on cmd line\n",
              "tab       - output tabs when 't' is supplied on the cmd line\n\n",
              "EXAMPLES:\n",
              "- ",
              kName,
              " hello.c\n",
              "- ",
              kName,
              " hello.cpp 6\n",
              "- ",
              kName,
              " hello.java 8 t\n",
              "- ",
              kName,
              " \"hello world.cxx\"\n\n",
              "NOTES:\n",
              "- at normal end-of-processing, original source is in input.bak\n",
              "- if abnormal end, original source is not changed\n"});
}

// Serves two refusals in run(): a name that itself spells a backup, and a source that turns out to
// be the same file as its own backup name.
std::string msg_bak_input() { return "Input file can not be a .bak file!\n"; }
std::string msg_not_found(std::string_view name) { return cat({"File not found: ", name, "\n"}); }
std::string msg_no_temp() { return "Could not create QZ.$$$, the temp output file\n"; }
// Ends without a line feed, unlike the other messages; run() returns right after adding it.
std::string msg_indent_range() { return "Indent option value out of range, valid from 1 to 8."; }

// Also used for the source's directory when its path is empty, since msg_no_source_lock() would
// then have no name to show.
std::string msg_no_lock(std::string_view why) {
  return cat({"Could not lock the current directory: ", why, "\n"});
}
std::string msg_temp_input() { return "Input file can not be QZ.$$$, the temp output file!\n"; }
std::string msg_read_failed(std::string_view name, std::string_view why) {
  return cat({"Could not read ", name, ": ", why, "\n"});
}
// The failed write was to the run's own file; the text names QZ.$$$ because keep_in_temp() then
// tries to put the partial output there.
std::string msg_write_failed(std::string_view why) {
  return cat({"Could not write QZ.$$$, the temp output file: ", why, "\n"});
}
// Covers a failed sync as well as a failed naming or closing of the run's own file.
std::string msg_save_failed(std::string_view why) {
  return cat({"Could not save QZ.$$$, the temp output file: ", why, "\n"});
}
std::string msg_mode_failed(std::string_view name, std::string_view why) {
  return cat({"Could not give QZ.$$$ the permissions of ", name, ": ", why, "\n"});
}
namespace {
// Closes the three messages below and brings their final line feed, so they add none. `kept` is
// the result of keep_in_temp(), which therefore has to run before the message is built.
std::string where(bool kept) {
  return kept ? "the formatted text is in QZ.$$$\n" : "the formatted text could not be kept\n";
}
}  // namespace

std::string msg_backup_failed(std::string_view backup, std::string_view why, bool kept) {
  return cat({"Could not make the backup ", backup, ": ", why, "\nThe source is unchanged; ",
              where(kept)});
}
std::string msg_replace_failed(std::string_view name, std::string_view why, bool kept) {
  return cat({"Could not replace ", name, " with QZ.$$$: ", why, "\nThe source is unchanged; ",
              where(kept)});
}
// Chosen over msg_replace_failed() when the commit reports the source as lost: it can't say the
// source is unchanged, so it points to the backup instead.
std::string msg_replace_lost(std::string_view name, std::string_view backup, std::string_view why,
                             bool kept) {
  return cat({"Could not replace ", name, " with QZ.$$$: ", why, "\nThe original source is in ",
              backup, "; ", where(kept)});
}
std::string msg_no_source_lock(std::string_view dir, std::string_view why) {
  return cat({"Could not lock the directory ", dir, ": ", why, "\n"});
}

}  // namespace ondrel
