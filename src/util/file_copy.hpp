// SPDX-License-Identifier: MIT
//
// Copying the rest of one open file into another, piece by piece.
#pragma once

#include "util/expected.hpp"

#include <string>

namespace util {

// Copies everything from the current offset of `input` to its end into
// `output`, in the kernel where it can (copy_file_range) and otherwise
// through a 64 KiB buffer. Failure: the operating system's error text.
[[nodiscard]] Expected<void, std::string> copy_file_contents(int input, int output);

} // namespace util
