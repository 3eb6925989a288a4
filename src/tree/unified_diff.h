// A unified diff of two texts, in the form that patch -p1 applies.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tree {

// Appends to `out` the diff that turns `before` into `after`, under the
// headers "--- a/NAME" and "+++ b/NAME", with three lines of context;
// nothing when the texts are equal. With `colour`, removed lines are red,
// added ones green and hunk heads cyan.
void unified_diff(std::string_view before, std::string_view after, const std::string& name,
                  bool colour, std::string& out);

}  // namespace ondrel::tree
