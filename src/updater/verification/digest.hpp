// SPDX-License-Identifier: MIT
//
// The checksum that the release service publishes for each release file
// (an asset's "digest": "sha256:" and 64 hex digits), and the SHA-256 of the
// downloaded file that must equal it.
#pragma once

#include "updater/failure.hpp"
#include "updater/release.hpp"
#include "util/expected.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// Reads an asset's `digest`: an algorithm's name, ":" and the digits, with
// spaces and tabs around each ignored. "sha256" (in any letter case) and 64
// hex digits (either case) give the digits in lower case; another
// algorithm, or a value without ":", gives nothing, as it cannot be checked.
// Failure: "malformed sha256 digest: <quoted>" when it names sha256 without
// exactly 64 hex digits, quoted in ASCII and cut as a service value is (see
// shown_digest).
[[nodiscard]] util::Expected<std::optional<std::string>, std::string> read_sha256_digest(
  std::string_view digest);

// A digest string as a line shows it: quoted, every character outside ASCII
// escaped (a look-alike "ѕha256" shows as "\u{455}ha256"), and cut at
// k_shown_value_bytes with "…".
[[nodiscard]] std::string shown_digest(std::string_view digest);

// What the listing of `file` asks of its download: the lower-case hex
// SHA-256 to check it against, if any, and the status line to print when a
// digest is listed that cannot be checked ("Checksum not checked:
// unsupported digest ..." with another algorithm's digest, or with the JSON
// text of a digest that is no string). Failure: Release, a malformed sha256
// digest (see read_sha256_digest).
struct DigestCheck
{
  std::optional<std::string> sha256;
  std::optional<std::string> notice;
};
[[nodiscard]] util::Expected<DigestCheck, UpdateFailure> listed_digest_check(const ReleaseFile& file);

// The SHA-256 of the file at `path` in lower-case hex. Failure: libsodium
// cannot be loaded, or the file cannot be read.
[[nodiscard]] util::Expected<std::string, std::string> file_sha256(const std::string& path);

// Checks the downloaded file at `path`, listed as `name`, against the
// `expected` lower-case hex SHA-256. Failures: Update "Checksum mismatch for
// {}: expected {}, got {}" with the name in quoted form (it comes from the
// release service); Io when the file cannot be hashed.
[[nodiscard]] util::Expected<void, UpdateFailure> check_sha256(const std::string& path,
                                                               std::string_view name,
                                                               std::string_view expected);

} // namespace updater
