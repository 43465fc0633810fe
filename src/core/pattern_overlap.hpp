// SPDX-License-Identifier: MIT
//
// Whether two lines of an ignore file can match a common path: the question
// the merge of an append asks before it leaves out a line that the file
// holds already (see append_plan.hpp).
#pragma once

#include <string_view>

namespace core {

// Whether some path is matched by both `a` and `b`, each an ignore-file line
// as tovak writes it, read as git reads it: one "\r" at its end belongs to
// the line break, unescaped trailing blanks are dropped, a line that is then
// empty or begins with "#" matches nothing, and a leading "!" only sets the
// line's sign, which does not matter here. Whether the path is a directory
// does not matter either: every path may be one, and a pattern that does not
// end in "/" matches directories too. A line that holds a line break (only
// `local` can be given one) is taken to overlap every line.
//
// The answer is exact for git's matching of a pattern to a path (wildcards
// "*", "?", "[...]" with negation, ranges and named classes, "**" at the
// start, inside and at the end, anchoring by a leading or inner "/",
// backslash escapes): it says "yes" only if such a path exists.
[[nodiscard]] bool patterns_overlap(std::string_view a, std::string_view b);

} // namespace core
