// SPDX-License-Identifier: MIT
//
// Release signatures in minisign's format, so that anyone can check a
// release by hand with `minisign -V`. The build fixes the public key; with
// one, `update` installs only a file that it signed, for the very release
// being installed.
#pragma once

#include "updater/failure.hpp"
#include "updater/libraries/sodium_api.hpp"
#include "updater/transfer/http.hpp"
#include "util/expected.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// A signature file is a few hundred bytes; anything larger is refused while
// it is received.
inline constexpr std::size_t k_max_signature_file_size = 64 * 1024;

using KeyId = std::array<unsigned char, 8>;
using Ed25519Signature = std::array<unsigned char, crypto_sign_BYTES>;

// A public key: the base64 line of a minisign public key file decodes to
// "Ed", the key id and the Ed25519 key.
struct PublicKey
{
  KeyId key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// A signature file: an untrusted comment line, a base64 line with the
// algorithm, key id and signature, a "trusted comment: " line and a base64
// line with the global signature. Lines end in "\n", the last may not; a
// "\r" ends a line's text. Lines are as long as minisign reads them: the
// untrusted comment up to 1,022 bytes, the trusted comment line up to 8,190
// (each without its "\n").
struct SignatureFile
{
  enum class Algorithm
  {
    // "Ed": the signature covers the file itself.
    legacy,
    // "ED": the signature covers the file's BLAKE2b-512 hash.
    prehashed
  };
  Algorithm algorithm;
  KeyId key_id;
  Ed25519Signature signature;
  // The text after "trusted comment: ".
  std::string trusted_comment;
  // Covers `signature` followed by `trusted_comment`.
  Ed25519Signature global_signature;
};

// Reads the base64 `key_line`. Failure: "malformed public key".
[[nodiscard]] util::Expected<PublicKey, std::string> read_public_key(std::string_view key_line);

// Reads the signature file `text`, accepting what `minisign -V` accepts.
// Failure: "damaged signature file: " and what is wrong.
[[nodiscard]] util::Expected<SignatureFile, std::string> read_signature_file(std::string_view text);

// Whether `comment` names the release: among its words (separated by
// spaces or tabs) are `file_name` and `version`, the latter with or without
// leading "v"s.
[[nodiscard]] bool names_release(std::string_view comment,
                                 std::string_view version,
                                 std::string_view file_name);

// Checks `signature` of the file at `path` with `key`: the key id, the
// signature over the file (or its hash), then the global signature.
// Failure: a short text saying which check failed.
[[nodiscard]] util::Expected<void, std::string> verify_file_signature(
  const sodium_api::SodiumApi& api,
  const PublicKey& key,
  const SignatureFile& signature,
  const std::string& path);

// The signature step of an update: fetches the signature file from
// `signature_url` with `headers` under the download's rules (into memory, at
// most k_max_signature_file_size bytes) and checks that the file at `path`,
// listed as `file_name` in the release of `version`, is signed with
// `key_line` for that release.
//
// Failures: those of a download for fetching (Transport, Network, Io);
// Update "Signature verification failed: {}" for everything else.
[[nodiscard]] util::Expected<void, UpdateFailure> verify_release_file(
  std::string_view key_line,
  const std::string& signature_url,
  const std::vector<http::Header>& headers,
  const std::string& path,
  std::string_view file_name,
  std::string_view version);

} // namespace updater
