// SPDX-License-Identifier: MIT
//
// The digest reader: an input is an asset's "digest" text. A digest that
// names sha256 reads to 64 lower-case hex digits equal to its own, ignoring
// case, or to a failure; any other digest reads to nothing.
#include "support.hpp"

#include "updater/digest.hpp"

#include <algorithm>

namespace {

char lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view digest = fuzz::bytes(data, size);
  const auto read = updater::read_sha256_digest(digest);
  const bool names_sha256 = digest.starts_with("sha256:");
  if (!read) {
    FUZZ_CHECK(names_sha256);
    return 0;
  }
  if (!*read) {
    FUZZ_CHECK(!names_sha256);
    return 0;
  }
  const std::string& hex = **read;
  FUZZ_CHECK(names_sha256 && hex.size() == 64 && digest.size() == 7 + 64);
  FUZZ_CHECK(std::all_of(hex.begin(), hex.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  for (std::size_t i = 0; i < hex.size(); ++i) {
    FUZZ_CHECK(lower(digest[7 + i]) == hex[i]);
  }
  return 0;
}
