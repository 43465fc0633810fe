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
// the line break, a line that begins with "#" is a comment, unescaped
// trailing blanks are dropped, an empty pattern matches nothing, and a
// leading "!" only sets the line's sign, which does not matter here. Whether
// the path is a directory does not matter either: every path may be one, and
// a pattern that does not end in "/" matches directories too.
//
// The answer is exact for git's matching of a pattern to a path (wildcards
// "*", "?", "[...]" with negation, ranges and named classes, "**" at the
// start, inside and at the end, anchoring by a leading or inner "/",
// backslash escapes): it says "yes" only if such a path exists. Two kinds of
// line, which only `local` can be given, are taken to overlap every line
// instead: one that holds a line break (it is more than one line to git),
// and one so long (thousands of bytes) that the search would take more
// than a few megabytes.
[[nodiscard]] bool patterns_overlap(std::string_view a, std::string_view b);

} // namespace core
