// SPDX-License-Identifier: MIT
//
// Running the update image in place of this process: from an anonymous
// memory file, or where the system refuses that, from a private file beside
// the executable. That file goes again on every way out of this process
// that can be caught (util/signal_cleanup.hpp), and the image removes it as
// it starts; one that SIGKILL left behind is swept away by the next update.
#pragma once

#include "updater/handover/probe.hpp"
#include "util/expected.hpp"

#include <string>
#include <string_view>

namespace updater::image {

// Replaces this process with `image` (the bytes of an executable) started
// with `argv`, for the executable at `exe`: from a memory file, else from a
// file (mode 0700) in `exe`'s directory, whose path the image is told in
// k_file_variable. Each start is probed first (probe()). Returns only on
// failure; the file is gone again then.
[[nodiscard]] util::Expected<void, NotStarted> start_image(std::string_view image,
                                                           const std::string& exe,
                                                           char* const argv[]);

// Whether `file` can be the image's file that start_image() made for `exe`:
// named as it names it, in `exe`'s directory, and a regular file of this
// user with mode 0700 (the link itself, if it is one). Anything else, such
// as a value inherited from the environment, is left alone.
[[nodiscard]] bool is_handed_over_file(std::string_view file, const std::string& exe);

// Removes such files beside `exe` that are older than a minute: a
// launcher that SIGKILL ended before the image started left them. Best
// effort: a directory that cannot be read or written keeps them.
void remove_old_leftovers(const std::string& exe);

} // namespace updater::image
