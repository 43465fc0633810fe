// SPDX-License-Identifier: MIT
//
// The entry line, the unit in which templates and the ignore file are read,
// compared and appended.
//
// tovak keeps and compares lines as its file reader reads them (Unicode blanks trimmed); what git
// makes of a line (its own blanks, escapes) is pattern_overlap.hpp's reading, for what it matches.
#pragma once

#include <string_view>

namespace core {

// Whether `line` (without its line break) is an entry line: trimmed of
// Unicode white space, it is non-empty and does not begin with "#". An entry
// line is compared and written verbatim, untrimmed.
[[nodiscard]] bool is_entry_line(std::string_view line);

} // namespace core
