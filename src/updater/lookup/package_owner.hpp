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
// - An executable inside an npm package is known by its path: a directory
//   "node_modules" followed by "@tovak/linux-..." (the platform package) or
//   "tovak" (where the install step puts the executable in place of the
//   launcher).
#pragma once

#include "updater/failure.hpp"
#include "util/expected.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The marker, relative to the directory that holds the executable:
// /usr/bin/tovak has /usr/share/tovak/package-manager.
inline constexpr std::string_view k_package_marker = "../share/tovak/package-manager";

// The package manager that owns the executable at `real_path` (a path with
// no symbolic links), given the text of its marker file if there is one.
// Nothing when neither the path nor the marker tells of one. A marker with
// unknown text still names a package manager: `update` must not touch the
// file either way.
struct PackageOwner
{
  std::string manager; // "dpkg", "rpm", "pacman", "npm", or the marker's text
  std::string command; // how to update it; empty when not known
};
[[nodiscard]] std::optional<PackageOwner> package_owner(std::string_view real_path,
                                                        std::optional<std::string_view> marker);

// Fails with an Update failure naming the command to use when a package
// manager owns `executable`; reads its marker, if any. Changes nothing.
[[nodiscard]] util::Expected<void, UpdateFailure> refuse_packaged_executable(
  const std::string& executable);

} // namespace updater
