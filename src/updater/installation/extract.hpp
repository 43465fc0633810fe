// SPDX-License-Identifier: MIT
//
// Taking the executable out of a downloaded release file. extract_binary is
// named as in tovak's design, kept on purpose (see ARCHITECTURE.md).
#pragma once

#include "updater/failure.hpp"
#include "util/expected.hpp"

#include <string>

namespace updater {

// Extracts the file at `path_in_archive` (relative; no "." or ".."
// components) from `source` into `directory`, the kind told by the
// source's name (detect_archive_kind). Afterwards the executable is at
// `directory` + "/" + `path_in_archive`, except for plain files, which land
// at `directory` + "/" + its last component. Nothing else is written: other
// entries, whatever their paths, are never extracted.
//
//  - Tar (plain or gzip): the first regular-file entry whose path equals
//    `path_in_archive` component by component ("./tovak" and "a/tovak" are
//    not "tovak"; links and other entry types never match). None: Update
//    "Could not find the required path in the archive: {}"; a damaged
//    archive ends the search the same way.
//  - Zip: the regular member named exactly `path_in_archive`. Unreadable
//    archive: Zip "invalid Zip archive: {}"; no member: Zip "specified file
//    not found in archive".
//  - Plain (optionally gzip): the whole (decoded) source.
// File and directory operations and reading the chosen member fail with Io.
[[nodiscard]] util::Expected<void, UpdateFailure> extract_binary(
  const std::string& source,
  const std::string& directory,
  const std::string& path_in_archive);

} // namespace updater
