// SPDX-License-Identifier: MIT
//
// The releases published on the release service (GitHub's REST interface,
// GET <api_base>/repos/<owner>/<repository>/releases), and the choice of the
// release file that fits the build. fetch_newer_releases and
// pick_release_file are named as in tovak's design, and kept on purpose (see
// ARCHITECTURE.md).
#pragma once

#include "updater/failure.hpp"
#include "updater/release.hpp"
#include "updater/settings.hpp"
#include "util/expected.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The releases in a release-list answer, in the service's order. Each
// element needs a string "tag_name", a string "created_at" and an array
// "assets" of objects with string "url" and "name"; "name" (else the tag)
// and "body" are optional. Elements that do not fit are left out silently.
// Failures: Transport "error decoding response body: ..." when `body` is
// not strict JSON, Release "No releases found" when it is not an array.
[[nodiscard]] util::Expected<std::vector<ReleaseEntry>, UpdateFailure> parse_release_list(
  std::string_view body);

// The entries whose version orders after `current`, in the same order;
// entries whose version is no semantic version are left out.
[[nodiscard]] std::vector<ReleaseEntry> newer_releases(std::vector<ReleaseEntry> entries,
                                                       std::string_view current);

// Asks the release service for the releases of the settings' repository and
// returns those newer than `current`. Failures: Transport (no answer, or a
// body that cannot be read or decoded), Network "api request failed with
// status: {} - for: {}" (the address quoted), Release "No releases found".
[[nodiscard]] util::Expected<std::vector<ReleaseEntry>, UpdateFailure> fetch_newer_releases(
  const UpdateSettings& settings,
  std::string_view current);

// The first file whose name contains `target`, or both the build's
// operating-system name and architecture name ("linux", "x86_64"). Files
// that sign or check others (".minisig", ".sig", ".asc", ".sha256",
// "SHA256SUMS") are never chosen: their names name the target too.
[[nodiscard]] std::optional<ReleaseFile> pick_release_file(const ReleaseEntry& release,
                                                           std::string_view target);

// Whether a release file's name can name a file of its own in a directory:
// not empty, not "." or "..", no "/" and no NUL.
[[nodiscard]] bool is_plain_file_name(std::string_view name);

// The file of `release` named `name`, if any.
[[nodiscard]] std::optional<ReleaseFile> find_release_file(const ReleaseEntry& release,
                                                           std::string_view name);

} // namespace updater
