// SPDX-License-Identifier: MIT
//
// Whether the update image can start here as far as can be told without
// running it: the dynamic loader that it names, read from its ELF program
// headers, exists and can run a program of this machine. What the check
// cannot see (a C library older than the floor, a loader that exits at
// once) the probe start finds (probe.hpp).
#pragma once

#include "util/expected.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace updater::image {

// The dynamic loader that the executable `image` (its bytes) asks for, from
// its program headers; nothing for an executable without one (statically
// linked) or bytes that are no 64-bit ELF executable of this machine's byte
// order.
[[nodiscard]] std::optional<std::string> interpreter(std::string_view image);

// Whether `image` can start here as far as this process can tell: its
// dynamic loader exists, and is an executable regular file that holds a
// program of this machine. Failure: a text saying that `update` needs the
// GNU C library, which is not there, or naming the loader that cannot run.
[[nodiscard]] util::Expected<void, std::string> check_loader(std::string_view image);

// The failure of `update` where the image cannot start, for the reason
// `why`: "update needs the GNU C library (glibc <floor> or later) with
// libcurl, libarchive and libsodium, and <why>".
[[nodiscard]] std::string needs_glibc(std::string_view why);

} // namespace updater::image
