// SPDX-License-Identifier: MIT
//
// The quoted rendering in which log records and a few messages show strings:
// a double quote, the escaped text, a double quote.
//
//   quoted("a\"b")          -> "a\"b"  (backslash before " and \)
//   quoted("tab\there")     -> "tab\there"  (\0 \t \r \n for those four)
//   quoted("e\u0301")       -> "e\u{301}"  (combining marks and non-printable
//                              characters as \u{hex})
//   quoted_os("it's\xff")   -> "it\'s\xFF"  (raw bytes: ' is escaped too and
//                              bytes outside valid UTF-8 become \xNN)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// `text` (valid UTF-8) in quoted form.
[[nodiscard]] std::string quoted(std::string_view text);

// Raw operating-system bytes (arguments, paths) in quoted form.
[[nodiscard]] std::string quoted_os(std::string_view bytes);

// quoted() for a text from outside, which may be of any length: the text
// between the quotes is at most `limit` bytes, cut after a whole character
// or escape, and a cut form ends in "…" after the closing quote.
//
//   quoted_cut("abcdef", 3) -> "abc"…
[[nodiscard]] std::string quoted_cut(std::string_view text, std::size_t limit);

// quoted_cut() with every character outside ASCII escaped as \u{hex}, for a
// text that should be ASCII: a look-alike of a letter shows as what it is.
//
//   quoted_ascii_cut("\u0455ha256", 200) -> "\u{455}ha256"
[[nodiscard]] std::string quoted_ascii_cut(std::string_view text, std::size_t limit);

// "[" the items in quoted() form separated by ", " "]".
[[nodiscard]] std::string quoted_list(const std::vector<std::string>& items);

// "[" the items in quoted_os() form separated by ", " "]".
[[nodiscard]] std::string quoted_os_list(const std::vector<std::string>& items);

} // namespace util
