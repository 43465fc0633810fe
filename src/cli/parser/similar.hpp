// SPDX-License-Identifier: MIT
//
// The similarity of two names, for suggesting the option a user probably
// meant.
#pragma once

#include <string_view>

namespace cli::parser {

// Jaro similarity of two valid UTF-8 strings, compared by code point: 1 for
// equal strings (two empty ones included), 0 when either is empty or they
// share no character within the matching window.
[[nodiscard]] double jaro(std::string_view a, std::string_view b);

// Above this, a known name is suggested for a misspelt one.
inline constexpr double k_suggestion_threshold = 0.7;

} // namespace cli::parser
