// SPDX-License-Identifier: MIT
//
// The marking of search matches in colour.
#pragma once

#include <string>
#include <string_view>

namespace util::helper {

// Whether matches are marked with colour.
enum class Marking { colour, plain };

// `text` with every occurrence of `keyword` marked, scanning left to right
// without overlaps. An empty `keyword` occurs at every character boundary,
// the start and the end included. With Marking::plain the text comes back
// unchanged.
[[nodiscard]] std::string highlight(std::string_view text, std::string_view keyword, Marking marking);

// highlight() with the marking the process uses on standard output: decided
// once, at the first call, from CLICOLOR_FORCE, NO_COLOR, CLICOLOR and
// whether standard output is a terminal.
[[nodiscard]] std::string highlight(std::string_view text, std::string_view keyword);

} // namespace util::helper
