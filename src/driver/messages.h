// The program's own texts: banner, usage and one message per status.
#pragma once

#include <string>
#include <string_view>

namespace ondrel {

std::string banner();
std::string usage(std::string_view started_as);

std::string msg_bak_input();
std::string msg_not_found(std::string_view name);
std::string msg_no_temp();
std::string msg_indent_range();
std::string msg_no_lock(std::string_view why);
std::string msg_temp_input();
std::string msg_read_failed(std::string_view name, std::string_view why);
std::string msg_write_failed(std::string_view why);
std::string msg_save_failed(std::string_view why);
std::string msg_mode_failed(std::string_view name, std::string_view why);
// `kept`: the formatted text could be put in "QZ.$$$".
std::string msg_backup_failed(std::string_view backup, std::string_view why, bool kept);
std::string msg_replace_failed(std::string_view name, std::string_view why, bool kept);
std::string msg_replace_lost(std::string_view name, std::string_view backup, std::string_view why,
                             bool kept);
// The source's directory, where it is not the current one.
std::string msg_no_source_lock(std::string_view dir, std::string_view why);

}  // namespace ondrel
