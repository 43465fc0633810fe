// SPDX-License-Identifier: MIT
//
// Text helpers over UTF-8: validation, Unicode lower-casing, white-space
// trimming, splitting at a separator and into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util::text {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower-case mapping of valid UTF-8 `text`: U+0130 becomes
// "i\u0307" and a capital sigma at the end of a word the final form. ASCII
// letters simply become lower case.
[[nodiscard]] std::string to_lower(std::string_view text);

// Whether `code_point` has the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t code_point);

// `text` without Unicode white space at either end. Any bytes will do: one
// that is not part of well-formed UTF-8 is not white space.
[[nodiscard]] std::string_view trim(std::string_view text);

// The pieces of `text` between occurrences of `separator`: one more than
// there are separators, so an empty text is one empty piece and adjacent
// separators have an empty piece between them. The views point into `text`.
//
//   split("a,,b", ',') -> {"a", "", "b"}
//   split("a,", ',')   -> {"a", ""}
//   split("", ',')     -> {""}
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

// Calls `visit(line)` for each line of `text`, in order: the text is split at
// "\n", a "\r" directly before it belonging to the line break. A last piece
// without "\n" is a line; a final "\n" starts no extra line; an empty text
// has none. The lines are views into `text`.
template<typename Visit>
void for_each_line(std::string_view text, Visit&& visit)
{
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    std::size_t line_end = end;
    if (line_end > start && text[line_end - 1] == '\r') {
      --line_end;
    }
    visit(text.substr(start, line_end - start));
    start = end + 1;
  }
}

// The length of the well-formed UTF-8 sequence that starts at `bytes[pos]`,
// or 0 when none starts there.
[[nodiscard]] std::size_t sequence_length(std::string_view bytes, std::size_t pos);

// `bytes` as valid UTF-8: each maximal ill-formed subsequence (the longest
// start of a sequence that cannot be completed, or else one byte) becomes
// U+FFFD.
//
//   lossy("a\xFF" "b")      -> "a\uFFFDb"
//   lossy("\xE4\xB8" "x")   -> "\uFFFDx"   (a truncated sequence is one)
//   lossy("\xC0\xAF")       -> "\uFFFD\uFFFD"  (no sequence starts with C0)
[[nodiscard]] std::string lossy(std::string_view bytes);

// Decodes one code point of valid UTF-8 at `text[pos]` and advances `pos`.
[[nodiscard]] char32_t decode_at(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

} // namespace util::text
