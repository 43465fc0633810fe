// SPDX-License-Identifier: MIT
//
// Whether a package manager owns the executable `update` would replace, and
// which command updates it then. `update` must leave such a file alone: the
// manager's database would disagree with the disk (`dpkg -V` fails), and the
// package's next upgrade would silently undo the update.
//
// How an installation is known, without asking any package database (which
// may not be there to ask, and costs a process):
//
// - The Debian, RPM and Arch packages install one small text file at a
//   fixed place relative to the executable, k_package_marker: the package's
//   own file, listed in its manager's database and removed with it. It holds
//   the manager's name on one line: "dpkg", "rpm" or "pacman". A marker
//   rather than a setting built into the executable, so that every channel
//   carries the very same executable (the archive's, byte for byte) and each
//   package stays reproducible from the release's files; the archive and the
//   install script have no marker and stay self-updating.
//   Whatever lstat finds at the marker's place refuses the update. One that
//   is not a small regular file naming a known manager (a directory, a
//   FIFO, a link, an unreadable, empty or large file, any other text) gets
//   one fixed line that names its path and never shows its bytes: an odd
//   marker can neither let the update through nor fill the failure line.
//   It is read without blocking and without following a link,
//   k_marker_read_limit bytes at most.
// - An executable inside an npm package is known by its path: a directory
//   "node_modules" followed by "@tovak/linux-..." (the platform package) or
//   "tovak" (where the install step puts the executable in place of the
//   launcher).
#pragma once

#include "updater/failure.hpp"
#include "util/expected.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The marker, relative to the directory that holds the executable:
// /usr/bin/tovak has /usr/share/tovak/package-manager.
inline constexpr std::string_view k_package_marker = "../share/tovak/package-manager";

// More than any manager's name takes; a longer file names none.
inline constexpr std::size_t k_marker_read_limit = 256;

// What lstat finds at the marker's place.
struct Marker
{
  std::string path;
  // The bytes of a regular file (not a link) of at most
  // k_marker_read_limit bytes; nothing for anything else.
  std::optional<std::string> text;
};

// The marker at `path`: nothing when lstat finds nothing there, or a
// directory on the way is missing or no directory. Any other failure of
// lstat counts as a marker that cannot be read.
[[nodiscard]] std::optional<Marker> find_marker(const std::string& path);

// The package manager that owns the executable at `real_path` (a path with
// no symbolic links), given its marker if there is one. Nothing when
// neither the path nor the marker tells of one. A known manager's marker
// holds its name alone, or followed by one "\n", as the packages write
// it; any other marker still marks a package: `update` must not touch the
// file either way.
struct PackageOwner
{
  std::string manager; // "dpkg", "rpm", "pacman" or "npm"; empty: not known
  std::string command; // how to update it; empty when not known
};
[[nodiscard]] std::optional<PackageOwner> package_owner(std::string_view real_path,
                                                        const std::optional<Marker>& marker);

// The failure's detail for `owner`; `marker_path` is named where the
// manager is not known.
[[nodiscard]] std::string refusal_detail(const PackageOwner& owner, std::string_view marker_path);

// Fails with an Update failure naming the command to use when a package
// manager owns `executable`; reads its marker, if any. Changes nothing.
[[nodiscard]] util::Expected<void, UpdateFailure> refuse_packaged_executable(
  const std::string& executable);

} // namespace updater
