// SPDX-License-Identifier: MIT
//
// Standard output of `update`: its status lines, the release's status block
// and the outcome. Unlike a listing, which may simply end, an update whose
// output cannot be written is not carried on: the user would not see what
// is installed, or whether it was.
#pragma once

#include "updater/failure.hpp"
#include "util/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

// The most of a value from the release service (a file's name or address, a
// digest, a trusted comment) that a line shows: the bytes between the
// quotes of its quoted form. A service can send anything, of any length.
inline constexpr std::size_t k_shown_value_bytes = 200;

// A value from the release service in quoted form, cut at
// k_shown_value_bytes with "…" (see util::quoted_cut).
[[nodiscard]] std::string shown_value(std::string_view value);

// Writes `text` to standard output at once (after anything buffered in
// `stdout`). Failure: Io with the system's text of the failed write, e.g.
// "No space left on device (os error 28)", also for a closed pipe.
[[nodiscard]] util::Expected<void, UpdateFailure> print_output(std::string_view text);

} // namespace updater
