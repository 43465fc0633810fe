// SPDX-License-Identifier: MIT
//
// libsodium, loaded on first use so that no other command pays for it: the
// Ed25519 verification and BLAKE2b behind release signatures, and the
// SHA-256 behind the release service's checksums.
#pragma once

#include "util/expected.hpp"

#include <sodium.h>

#include <string>

namespace updater::sodium_api {

// The libsodium functions the updater calls, typed from sodium.h, with the
// libsodium version that brought each (1.0.18, in RHEL 8's EPEL and Ubuntu
// 20.04, is the oldest supported).
struct SodiumApi
{
  decltype(&sodium_init) init = nullptr; // 0.4
  decltype(&crypto_sign_verify_detached) sign_verify_detached = nullptr; // 0.6.0
  decltype(&crypto_generichash_init) generichash_init = nullptr; // 0.4
  decltype(&crypto_generichash_update) generichash_update = nullptr; // 0.4
  decltype(&crypto_generichash_final) generichash_final = nullptr; // 0.4
  decltype(&crypto_hash_sha256_init) sha256_init = nullptr; // 0.6.0
  decltype(&crypto_hash_sha256_update) sha256_update = nullptr; // 0.6.0
  decltype(&crypto_hash_sha256_final) sha256_final = nullptr; // 0.6.0
};

// Loads and initialises libsodium.so.23, once per process; later calls
// return the same table. Failure: "cannot load libsodium.so.23: ..." or
// "libsodium initialisation failed".
[[nodiscard]] util::Expected<const SodiumApi*, std::string> load();

} // namespace updater::sodium_api
