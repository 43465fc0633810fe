// SPDX-License-Identifier: MIT
//
// The confirmation before an update is installed. ask_to_continue is named
// as in tovak's design, kept on purpose (see ARCHITECTURE.md).
#pragma once

#include "updater/failure.hpp"
#include "util/expected.hpp"

#include <cstdio>
#include <string_view>

namespace updater {

// Writes `prompt` to `output` without a line break, flushes it, and reads
// one line from `input`. Trimmed of Unicode white space and lower-cased, an
// empty answer or "y" agrees (so does the end of input); anything else is
// Update "Update aborted". Writing, flushing or reading failures, and an
// answer that is not UTF-8, are Io failures.
[[nodiscard]] util::Expected<void, UpdateFailure> ask_to_continue(std::string_view prompt,
                                                                  std::FILE* input,
                                                                  std::FILE* output);

} // namespace updater
