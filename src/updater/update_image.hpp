// SPDX-License-Identifier: MIT
//
// The update image: a small dynamically linked program, carried inside the
// statically linked executable, that runs the `update` command. Only the
// image loads libcurl and libarchive, so every other command starts without
// the dynamic loader. The executable hands over to it with exec(); the image
// then acts for the executable that started it.
#pragma once

#include "util/expected.hpp"

#include <string>
#include <string_view>

namespace updater::image {

// Environment variables through which the executable hands over: the path of
// the executable to update, and the path of the image's own file when it had
// to be written to disk.
inline constexpr const char* k_exe_variable = "TOVAK_UPDATE_EXE";
inline constexpr const char* k_file_variable = "TOVAK_UPDATE_IMAGE_FILE";

// Replaces this process with `image` (the bytes of an executable) started as
// `argv`, acting for the executable at `exe`. The image runs from an
// anonymous memory file; where the system refuses that, from a private file
// (mode 0700) in `exe`'s directory, which the image removes as it starts.
// Returns only on failure, with the operating system's error text.
[[nodiscard]] util::Expected<void, std::string> exec(std::string_view image,
                                                     const std::string& exe,
                                                     char* const argv[]);

// In the image: takes over what exec() handed down (acts for that executable,
// removes the image's file) and clears the variables. False when the process
// was not started by exec().
[[nodiscard]] bool adopt_handover();

} // namespace updater::image
