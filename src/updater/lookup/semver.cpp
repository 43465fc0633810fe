// SPDX-License-Identifier: MIT
#include "updater/lookup/semver.hpp"

#include "util/quote.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace updater::semver {
namespace {

// Reads semantic versions strictly, orders them, and judges whether a candidate is newer than the
// running version or compatible with it. parse cuts the text from the right: build metadata, then
// pre-release, then the three numbers, with the small checks at the top refusing malformed pieces.
// Both judgements get their versions through parse_pair, so a bad text gives a failure and no
// verdict; is_newer_version then relies on compare, while is_compatible_version tests the fields
// itself. The functions share no state.
bool is_digits(std::string_view text)
{
  // An empty text is no number, which also keeps parse_number from calling front() on an empty
  // view.
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

bool is_identifier(std::string_view text)
{
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '-') {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view text)
{
  // "0" passes and "01" does not.
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // 18446744073709551615 still fits; one more overflows and from_chars reports an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt; // too large for 64 bits
  }
  return value;
}

// Which part of a version a list of identifiers is: numeric identifiers may
// have leading zeros in build metadata only.
enum class IdentifierPart
{
  pre_release,
  build,
};

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, IdentifierPart part)
{
  std::vector<std::string> identifiers;
  for (const std::string_view piece : util::text::split(text, '.')) {
    if (!is_identifier(piece)) {
      return std::nullopt;
    }
    // Refuses "rc.01" but takes "rc.0", and also "01a", because that is not all digits.
    if (part == IdentifierPart::pre_release && is_digits(piece) && piece.size() > 1 && piece.front() == '0') {
      return std::nullopt;
    }
    identifiers.emplace_back(piece);
  }
  return identifiers;
}

// Numeric identifiers compare as numbers (of any length: without leading
// zeros the longer one is larger; build metadata may have leading zeros, then
// the value decides first and fewer leading zeros order first), and before
// alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // For an all-zero text the search gives npos, at which substr would throw; the min turns it
    // into an empty value. "007" becomes "7".
    const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_value.size() != b_value.size()) {
      return a_value.size() <=> b_value.size();
    }
    // Digit runs of equal length order as text just as they do as numbers.
    if (const auto order = a_value.compare(b_value) <=> 0; order != 0) {
      return order;
    }
    return a.size() <=> b.size();
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Upper case sorts first in ASCII: "Beta" before "alpha".
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b)
{
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) {
      return order;
    }
  }
  // With a shared beginning the shorter list orders first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

// Reads `current` first, so when both texts are wrong the failure names that one.
util::Expected<std::pair<Version, Version>, std::string> parse_pair(std::string_view current,
                                                                    std::string_view candidate)
{
  auto current_version = parse(current);
  if (!current_version) {
    return util::unexpected(invalid_version_text(current));
  }
  auto candidate_version = parse(candidate);
  if (!candidate_version) {
    return util::unexpected(invalid_version_text(candidate));
  }
  return std::pair{std::move(*current_version), std::move(*candidate_version)};
}

} // namespace

std::optional<Version> parse(std::string_view text)
{
  Version version;
  // Build metadata is cut off first because it may hold a "-" of its own: "1.0.0+a-b" has no
  // pre-release. A second "+" stays in the metadata and is refused by is_identifier.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), IdentifierPart::build);
    if (!build) {
      return std::nullopt;
    }
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // The first "-" splits, so "1.0.0-a-b" has the pre-release "a-b".
  const std::size_t minus = text.find('-');
  if (minus != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(minus + 1), IdentifierPart::pre_release);
    if (!pre_release) {
      return std::nullopt;
    }
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, minus);
  }
  const std::vector<std::string_view> parts = util::text::split(text, '.');
  if (parts.size() != 3) {
    return std::nullopt;
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = parse_number(parts[i]);
    if (!number) {
      return std::nullopt;
    }
    *fields[i] = *number;
  }
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b)
{
  if (const auto order = a.major <=> b.major; order != 0) {
    return order;
  }
  if (const auto order = a.minor <=> b.minor; order != 0) {
    return order;
  }
  if (const auto order = a.patch <=> b.patch; order != 0) {
    return order;
  }
  // A release orders after its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) {
    return order;
  }
  // This makes "1.0.0+2" newer than "1.0.0+1" for is_newer_version.
  return compare_identifiers(a.build, b.build);
}

std::string invalid_version_text(std::string_view text)
{
  return fmt::format("invalid semantic version: {}", util::quoted(text));
}

util::Expected<bool, std::string> is_newer_version(std::string_view current,
                                                   std::string_view candidate)
{
  TRY_ASSIGN(const auto versions, parse_pair(current, candidate));
  return compare(versions.second, versions.first) > 0;
}

util::Expected<bool, std::string> is_compatible_version(std::string_view current,
                                                        std::string_view candidate)
{
  TRY_ASSIGN(const auto versions, parse_pair(current, candidate));
  const Version& now = versions.first;
  const Version& next = versions.second;
  // Patch and the candidate's pre-release are not looked at here: for 2.1.3-rc.1 even 2.1.0
  // passes. choose_release asks only about releases already found newer.
  if (!now.pre_release.empty()) {
    return next.major == now.major && next.minor >= now.minor;
  }
  // 0.3.1 takes 0.3.2 but not 0.4.0. With just one major at 0, the test below fails on the unequal
  // majors.
  if (next.major == 0 && now.major == 0) {
    return next.minor == now.minor && next.patch > now.patch && next.pre_release.empty();
  }
  // 1.4.2 takes 1.4.3 and 1.5.0, but neither 2.0.0 nor 1.5.0-rc.1.
  return next.major == now.major && next.pre_release.empty()
         && (next.minor > now.minor || (next.minor == now.minor && next.patch > now.patch));
}

// A text of nothing but "v" becomes empty, as the min keeps the prefix within its size. The result
// points into the caller's text, so read_release copies it.
std::string_view strip_v(std::string_view text)
{
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  return text;
}

} // namespace updater::semver
