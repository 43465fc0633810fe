// SPDX-License-Identifier: MIT
//
// The entry line, the unit in which templates and the ignore file are read,
// compared and appended.
//
// tovak keeps and compares lines as its file reader reads them (Unicode blanks trimmed); what git
// makes of a line (its own blanks, escapes) is pattern_overlap.hpp's reading, for what it matches.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace core {

// Whether `line` (without its line break) is an entry line: trimmed of
// Unicode white space, it is non-empty and does not begin with "#". An entry
// line is compared and written verbatim, untrimmed.
[[nodiscard]] bool is_entry_line(std::string_view line);

// Entry lines that the ignore file holds, each with the byte offset at which
// its last occurrence in the file begins: of two held lines, the one with
// the greater offset stands further down.
using HeldLines = std::unordered_map<std::string_view, std::size_t>;

} // namespace core
