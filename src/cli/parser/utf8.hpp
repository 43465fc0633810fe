// SPDX-License-Identifier: MIT
//
// Byte-level UTF-8 helpers for arguments, which may hold any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli::parser {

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

} // namespace cli::parser
