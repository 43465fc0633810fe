// SPDX-License-Identifier: MIT
//
// Semantic Versioning 2.0.0: parsing, precedence, and the rule that decides
// which newer releases are compatible with the running one.
//
//   MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META]
//
// Numbers are decimal without leading zeros and fit in 64 bits; identifiers
// are non-empty runs of [0-9A-Za-z-]; numeric pre-release identifiers have no
// leading zeros. No leading "v", no surrounding white space.
#pragma once

#include "util/expected.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::semver {

struct Version
{
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release; // empty: none
  std::vector<std::string> build;       // empty: none
};

// `text` as a version, or nothing when it is not one.
[[nodiscard]] std::optional<Version> parse(std::string_view text);

// Precedence of Semantic Versioning 2.0.0, with build metadata as the last
// tie-break (none before some, then identifier by identifier like
// pre-release identifiers), so that only equal texts compare equal.
[[nodiscard]] std::strong_ordering compare(const Version& a, const Version& b);

// The failure text of the two tests below when a text does not parse.
[[nodiscard]] std::string invalid_version_text(std::string_view text);

// Whether `candidate` orders strictly after `current`. Fails when either
// text is not a version.
[[nodiscard]] util::Expected<bool, std::string> is_newer_version(std::string_view current,
                                                                 std::string_view candidate);

// Whether `candidate` is a compatible upgrade of `current`:
//  - current is a pre-release: same major, candidate's minor not smaller;
//  - both majors 0: same minor, greater patch, candidate no pre-release;
//  - otherwise: same major, candidate no pre-release, and a greater minor,
//    or the same minor and a greater patch.
// Fails when either text is not a version.
[[nodiscard]] util::Expected<bool, std::string> is_compatible_version(std::string_view current,
                                                                      std::string_view candidate);

// `text` without all of its leading "v" characters ("vv1.2.3" -> "1.2.3").
[[nodiscard]] std::string_view strip_v(std::string_view text);

} // namespace updater::semver
