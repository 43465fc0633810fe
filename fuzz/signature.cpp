// SPDX-License-Identifier: MIT
//
// The signature-file reader: an input is the body of a release's .minisig
// file. Any body reads to a signature or to a "damaged signature file"
// text, and a trusted comment is one line. A signature that reads is
// verified with the key of the seeds, whose secret key was dropped once they
// were signed: only the seeds' file and trusted comment can pass.
#include "support.hpp"

#include "updater/verification/signature.hpp"

namespace {

// The public key of the seeds (minisign key id C688F7038D9F6056).
constexpr std::string_view k_key_line = "RWRWYJ+NA/eIxn4ET+UI/m+VJbGai3xcRDHNBt6We6DBQsXcduyWfwsW";
// What the seeds signed.
constexpr std::string_view k_signed_file = "release file\n";
constexpr std::string_view k_signed_comment = "tovak 0.0.9 release.tar.gz";

const updater::sodium_api::SodiumApi* g_api = nullptr;
updater::PublicKey g_key;
std::string g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const auto api = updater::sodium_api::load();
  if (!api) {
    fuzz::fail(api.error());
  }
  g_api = *api;
  const auto key = updater::read_public_key(k_key_line);
  if (!key) {
    fuzz::fail(key.error());
  }
  g_key = *key;
  g_file = fuzz::enter_scratch_directory("signature") + "/release.tar.gz";
  fuzz::write_file(g_file, k_signed_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const auto signature = updater::read_signature_file(fuzz::bytes(data, size));
  if (!signature) {
    FUZZ_CHECK(signature.error().starts_with("damaged signature file: "));
    return 0;
  }
  FUZZ_CHECK(signature->trusted_comment.find_first_of("\r\n") == std::string::npos);
  if (updater::verify_file_signature(*g_api, g_key, *signature, g_file)) {
    FUZZ_CHECK(signature->trusted_comment == k_signed_comment);
    FUZZ_CHECK(updater::names_release(signature->trusted_comment, "0.0.9", "release.tar.gz"));
  }
  return 0;
}
