// SPDX-License-Identifier: MIT
//
// The digest reader: an input is an asset's "digest" text. A digest that
// names sha256 (in any case, blanks around the name ignored) reads to 64
// lower-case hex digits equal to its own (blanks around them ignored),
// ignoring case, or to a failure; any other digest reads to nothing.
#include "support.hpp"

#include "updater/verification/digest.hpp"

#include <algorithm>
#include <string>

namespace {

char lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

std::string_view without_blanks(std::string_view text)
{
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view digest = fuzz::bytes(data, size);
  const auto read = updater::read_sha256_digest(digest);
  const std::size_t colon = digest.find(':');
  std::string name(without_blanks(digest.substr(0, colon)));
  std::transform(name.begin(), name.end(), name.begin(), lower);
  const bool names_sha256 = colon != std::string_view::npos && name == "sha256";
  if (!read) {
    FUZZ_CHECK(names_sha256);
    return 0;
  }
  if (!*read) {
    FUZZ_CHECK(!names_sha256);
    return 0;
  }
  const std::string& hex = **read;
  const std::string_view digits = without_blanks(digest.substr(colon + 1));
  FUZZ_CHECK(names_sha256 && hex.size() == 64 && digits.size() == 64);
  FUZZ_CHECK(std::all_of(hex.begin(), hex.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  for (std::size_t i = 0; i < hex.size(); ++i) {
    FUZZ_CHECK(lower(digits[i]) == hex[i]);
  }
  return 0;
}
