// SPDX-License-Identifier: MIT
//
// The update image: a small dynamically linked program, carried inside the
// statically linked executable, that runs the `update` command. Only the
// image loads libcurl and libarchive, so every other command starts without
// the dynamic loader. The executable hands over to it with exec(), with its
// own command line; the image then updates the executable that started it.
//
// Why so: start-up is dominated by the dynamic loader, so tovak is linked
// statically, and a static program cannot load libcurl and libarchive. The
// image is dynamically linked against the C library alone (from the floor
// of cmake/Libraries.cmake on; cmake/OldGlibc.cmake) and opens the other
// libraries with dlopen (libraries/dynamic_library.hpp): it starts wherever
// there is a GNU C library, and a missing library is an ordinary
// UpdateFailure with a clear text instead of a loader error.
//
// The path of the executable to replace travels in the environment, and
// from there as a parameter down to the replacement. That is no privilege
// boundary, since the user can already write to that file; still the
// launcher clears the hand-over variables it inherited, and the image
// removes only a file that the launcher can have made.
//
// A dynamic loader that exists can still be unable to start the image (a C
// library older than the floor, musl's compatibility loader at that path):
// it prints its own messages and exits with 127. So the launcher starts the
// image once as a probe first (probe.hpp); the image, linked with `-z now`,
// binds every symbol before main() and then echoes a random marker on a
// pipe. Only that answer, within a deadline, proves the start: any other end
// (or none in time, and the probe is killed) makes `update` fail with one
// line, and the loader's words never reach the user. That costs one more
// start of the image, for `update` only.
//
// The hand-over's parts: loader_check.* (the loader the image names),
// probe.* (the probe start and its answer), image_start.* (running the
// image from memory or from a file, and the sweep of old files) and
// variables.hpp (the environment it travels in).
#pragma once

#include "updater/handover/variables.hpp"
#include "util/expected.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::image {

// The command line this process was started with, as the kernel keeps it
// (/proc/self/cmdline): the command functions are not given it, and the
// image is started with it. Failure: a text naming the file and the
// operating system's error text.
[[nodiscard]] util::Expected<std::vector<std::string>, std::string> own_arguments();

// Replaces this process with `image` (the bytes of an executable) started
// with the command line `arguments` (not empty), to update the executable at
// `exe`. The image runs from an anonymous memory file; where the system
// refuses that, from a private file (mode 0700) in `exe`'s directory, which
// the image removes as it starts (image_start.hpp). Before that, the same
// file is started once in a child process as a probe (probe.hpp). Nothing
// else proves that it can run here: where the probe ends without its answer
// (the loader's status 127 with a C library too old or not the GNU one, a
// signal, a loader that exits at once) or gives none within 10 seconds
// (then it is killed), its output is dropped and this process stays.
//
// The private file goes again on every way out of this process that can be
// caught (see util/signal_cleanup.hpp); one that SIGKILL left behind, older
// than a minute, is removed by the next call. Returns only on failure: a
// text saying that `update` needs the GNU C library where the probe failed,
// otherwise a text naming what could not be done.
[[nodiscard]] util::Expected<void, std::string> exec(std::string_view image,
                                                     const std::string& exe,
                                                     const std::vector<std::string>& arguments);

// In the image: takes over what exec() handed down (removes the image's
// file, clears the variables) and returns the path of the executable to
// update. Nothing when the process was not started by exec(). The file is
// removed only if it is one that exec() makes (is_handed_over_file());
// exec() itself clears an inherited file variable.
[[nodiscard]] std::optional<std::string> adopt_handover();

} // namespace updater::image
