// SPDX-License-Identifier: MIT
#include "updater/libraries/sodium_api.hpp"

#include "build_info.hpp"
#include "updater/libraries/dynamic_library.hpp"

namespace updater::sodium_api {
namespace {

// Resolves the functions first and initialises the library last, so its code runs only once the
// whole table is filled. The table outlives the library object, whose destructor leaves the
// library loaded.
util::Expected<SodiumApi, std::string> load_once()
{
  TRY_ASSIGN(const DynamicLibrary library, DynamicLibrary::open(build_info::k_libsodium_soname));
  SodiumApi api;
  TRY(library.resolve("sodium_init", api.init));
  TRY(library.resolve("crypto_sign_verify_detached", api.sign_verify_detached));
  TRY(library.resolve("crypto_generichash_init", api.generichash_init));
  TRY(library.resolve("crypto_generichash_update", api.generichash_update));
  TRY(library.resolve("crypto_generichash_final", api.generichash_final));
  TRY(library.resolve("crypto_hash_sha256_init", api.sha256_init));
  TRY(library.resolve("crypto_hash_sha256_update", api.sha256_update));
  TRY(library.resolve("crypto_hash_sha256_final", api.sha256_final));
  // 1 means already initialised, which is fine too.
  if (api.init() < 0) {
    return util::unexpected(std::string("libsodium initialisation failed"));
  }
  return api;
}

} // namespace

util::Expected<const SodiumApi*, std::string> load()
{
  // Runs the load, initialisation included, on the first call only; a failure is remembered and
  // returned to every later caller.
  static const util::Expected<SodiumApi, std::string> loaded = load_once();
  if (!loaded) {
    return util::unexpected(loaded.error());
  }
  // The address of the static's own table, the same for each caller and valid without being freed.
  return &*loaded;
}

} // namespace updater::sodium_api
