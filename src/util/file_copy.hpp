// SPDX-License-Identifier: MIT
//
// Reading a file piece by piece, and copying the rest of an open file into
// another.
#pragma once

#include "util/expected.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace util {

// Calls `on_piece` with everything from the current offset of `input` to its
// end, in order, in pieces of at most 64 KiB. A failure of `on_piece` stops
// the reading and is returned. Failure: the operating system's error text
// of a read.
[[nodiscard]] Expected<void, std::string> read_pieces(
  int input,
  const std::function<Expected<void, std::string>(std::string_view)>& on_piece);

// Calls `on_piece` with the contents of the file at `path`, in order, in
// pieces as read_pieces() gives them. Failure: the operating system's text
// of the open or of a read.
[[nodiscard]] Expected<void, std::string> read_file_pieces(
  const std::string& path,
  const std::function<void(std::string_view)>& on_piece);

// Copies everything from the current offset of `input` to its end into
// `output`, in the kernel where it can (copy_file_range) and otherwise
// through a 64 KiB buffer. Failure: the operating system's error text.
[[nodiscard]] Expected<void, std::string> copy_file_contents(int input, int output);

} // namespace util
