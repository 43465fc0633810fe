// SPDX-License-Identifier: MIT
//
// Semantic-version parsing and precedence: an input is up to three version
// texts separated by line breaks. A text that parses is written back
// identically from its parts, and precedence is a total order over the
// versions that parse (reflexive, antisymmetric, transitive), which the
// newer-version test follows.
#include "support.hpp"

#include "updater/lookup/semver.hpp"

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace semver = updater::semver;

namespace {

std::string joined(const std::vector<std::string>& identifiers)
{
  std::string out;
  for (const std::string& identifier : identifiers) {
    out += out.empty() ? "" : ".";
    out += identifier;
  }
  return out;
}

std::string written(const semver::Version& version)
{
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "."
                    + std::to_string(version.patch);
  if (!version.pre_release.empty()) {
    out += "-" + joined(version.pre_release);
  }
  if (!version.build.empty()) {
    out += "+" + joined(version.build);
  }
  return out;
}

std::strong_ordering reversed(std::strong_ordering order)
{
  return 0 <=> order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::string_view input = fuzz::bytes(data, size);
  std::vector<std::string_view> texts;
  while (texts.size() < 3) {
    const std::size_t end = input.find('\n');
    texts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    input.remove_prefix(end + 1);
  }

  std::vector<semver::Version> versions;
  for (const std::string_view text : texts) {
    FUZZ_CHECK(!semver::strip_v(text).starts_with('v'));
    const auto version = semver::parse(text);
    if (version) {
      FUZZ_CHECK(written(*version) == text);
      FUZZ_CHECK(semver::compare(*version, *version) == 0);
      versions.push_back(*version);
    }
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      const auto ab = semver::compare(a, b);
      FUZZ_CHECK(ab == reversed(semver::compare(b, a)));
      FUZZ_CHECK((ab == 0) == (written(a) == written(b)));
      FUZZ_CHECK(semver::is_newer_version(written(a), written(b)) == (ab < 0));
      std::ignore = semver::is_compatible_version(written(a), written(b));
      for (const auto& c : versions) {
        if (ab <= 0 && semver::compare(b, c) <= 0) {
          FUZZ_CHECK(semver::compare(a, c) <= 0);
        }
      }
    }
  }
  if (texts.size() == 2) {
    const auto newer = semver::is_newer_version(texts[0], texts[1]);
    FUZZ_CHECK(newer.has_value() == (semver::parse(texts[0]) && semver::parse(texts[1])));
  }
  return 0;
}
