// SPDX-License-Identifier: MIT
#include "updater/lookup/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace semver = updater::semver;

// Checks the version rules the updater relies on: strict parsing, ordering by is_newer_version and
// the narrower is_compatible_version. Both comparisons take the current version first and the
// candidate second, and return an error instead of a bool when either text does not parse. strip_v
// is separate: the parser itself refuses a leading "v", so a tag has to be stripped before it is
// compared.
TEST(Semver, ParsesOnlyStrictVersions)
{
  // Leading zeros are allowed in build metadata ("001") and in identifiers with a letter or hyphen
  // ("0a"), but not in purely numeric pre-release identifiers. 18446744073709551615 is the largest
  // 64-bit number; the list below has the next one, which must be refused and not wrap around.
  const std::string valid[] = {
    "0.0.8",         "0.0.9-beta.1",
    "1.2.3+build.5", "1.0.0-alpha-1.0a+001.sha-7",
    "10.20.30",      "18446744073709551615.0.0",
    "1.0.0-0",       "1.0.0-x.7.z.92",
    "1.0.0+-",
  };
  for (const auto& text : valid) {
    EXPECT_TRUE(semver::parse(text)) << text;
  }
  const std::string invalid[] = {
    "",
    "v0.0.9",
    "0.1",
    "1",
    "1.2.3.4",
    "01.2.3",
    "1.02.3",
    "1.2.03",
    "1.2.3-01",
    "1.2.3-",
    "1.2.3+",
    "1.2.3-a..b",
    "1.2.3+a..b",
    " 1.2.3",
    "1.2.3 ",
    "1.2.3-a_b",
    "1.2.x",
    "-1.2.3",
    "18446744073709551616.0.0",
    "1.2.3-beta+",
    "latest",
    "1..3",
  };
  for (const auto& text : invalid) {
    EXPECT_FALSE(semver::parse(text)) << text;
  }
}

TEST(Semver, PrecedenceFollowsSemanticVersioning)
{
  // Each version orders strictly after the one before it.
  const std::string ascending[] = {
    "0.0.8",
    "0.0.9-0",
    "0.0.9-2",
    "0.0.9-10",
    "0.0.9-99999999999999999999999",
    "0.0.9-alpha",
    "0.0.9-alpha.1",
    "0.0.9-alpha.beta",
    "0.0.9-beta",
    "0.0.9-beta.2",
    "0.0.9-beta.11",
    "0.0.9-rc.1",
    "0.0.9",
    "0.0.9+build",
    "0.0.10",
    "0.1.0",
    "0.10.0",
    "1.0.0",
    "2.0.0",
    "10.0.0",
  };
  // Compares every pair in both directions, not just neighbours, so an ordering that is not
  // transitive shows up as well. Numeric identifiers order by value and before those with letters,
  // so 2 < 10 < alpha; the 23-digit one does not fit in 64 bits and must still order correctly.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
      EXPECT_EQ(semver::is_newer_version(ascending[i], ascending[j]), true)
        << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(semver::is_newer_version(ascending[j], ascending[i]), false)
        << ascending[j] << " > " << ascending[i];
    }
    EXPECT_EQ(semver::is_newer_version(ascending[i], ascending[i]), false) << ascending[i];
  }
}

TEST(Semver, BuildMetadataIsOnlyATieBreak)
{
  EXPECT_EQ(semver::is_newer_version("1.0.0+zzz", "1.0.1"), true);
  // The pre-release decides before the build metadata is looked at: "beta" is a prefix of "beta.1"
  // and so comes first, although "zzz" sorts after "a".
  EXPECT_EQ(semver::is_newer_version("1.0.0-beta+zzz", "1.0.0-beta.1+a"), true);
  EXPECT_EQ(semver::is_newer_version("1.0.0+1", "1.0.0+2"), true);
  // Numeric build identifiers compare by value, so 10 is above 2, where a text comparison would
  // put it below.
  EXPECT_EQ(semver::is_newer_version("1.0.0+2", "1.0.0+10"), true);
  EXPECT_EQ(semver::is_newer_version("1.0.0+10", "1.0.0+2"), false);
  // Equal in value, so the leading zero decides: "01" orders after "1". This keeps texts that
  // differ from comparing as equal.
  EXPECT_EQ(semver::is_newer_version("1.0.0+1", "1.0.0+01"), true);
  EXPECT_EQ(semver::is_newer_version("1.0.0+01", "1.0.0+1"), false);
}

TEST(Semver, Compatibility)
{
  struct Case
  {
    const char* current;
    const char* candidate;
    bool compatible;
  };
  // Compatible does not imply newer: "1.2.3-beta" accepts the older 1.2.0, since the patch number
  // is not compared for a pre-release. A caller that wants an upgrade has to ask is_newer_version
  // too.
  const Case cases[] = {
    // 0.0.x: only a greater patch of the same minor, no pre-release.
    {"0.0.8", "0.0.9", true},
    {"0.0.8", "0.0.10", true},
    {"0.0.8", "0.0.8", false},
    {"0.0.8", "0.0.7", false},
    {"0.0.8", "0.0.9-beta.1", false},
    {"0.0.8", "0.0.9+build", true},
    {"0.0.8", "0.1.0", false},
    {"0.0.8", "1.0.0", false},
    {"0.2.3", "0.2.4", true},
    {"0.2.3", "0.3.0", false},
    // 1.x and later: a greater minor, or the same minor and a greater patch.
    {"1.2.3", "1.2.4", true},
    {"1.2.3", "1.3.0", true},
    {"1.2.3", "1.3.0-rc.1", false},
    {"1.2.3", "1.2.3", false},
    {"1.2.3", "1.1.9", false},
    {"1.2.3", "2.0.0", false},
    {"1.2.3", "0.9.0", false},
    // A pre-release current version: same major, minor not smaller.
    {"1.2.3-beta", "1.2.0", true},
    {"1.2.3-beta", "1.2.3-alpha", true},
    {"1.2.3-beta", "1.5.0-rc.1", true},
    {"1.2.3-beta", "1.1.9", false},
    {"1.2.3-beta", "2.0.0", false},
    {"0.0.8-rc.1", "0.0.8", true},
    {"0.0.8-rc.1", "0.1.0", true},
  };
  for (const auto& [current, candidate, compatible] : cases) {
    EXPECT_EQ(semver::is_compatible_version(current, candidate), compatible)
      << current << " -> " << candidate;
  }
}

TEST(Semver, TestsFailOnTextsThatAreNoVersions)
{
  const std::pair<const char*, const char*> cases[] = {
    {"0.0.8", "latest"}, {"0.0.8", "v0.0.9"}, {"0.0.8", "0.1"}, {"v0.0.8", "0.0.9"}, {"", "0.0.9"},
  };
  for (const auto& [current, candidate] : cases) {
    const auto newer = semver::is_newer_version(current, candidate);
    const auto compatible = semver::is_compatible_version(current, candidate);
    ASSERT_FALSE(newer) << current << " " << candidate;
    ASSERT_FALSE(compatible) << current << " " << candidate;
    // Both functions report the same text for the same pair, whether the current version or the
    // candidate is the bad one.
    EXPECT_EQ(newer.error(), compatible.error());
    EXPECT_NE(newer.error().find("invalid semantic version"), std::string::npos);
  }
}

TEST(Semver, StripsEveryLeadingV)
{
  // Only lower-case "v" at the start is removed, however many there are. Nothing checks that a
  // version follows, so "vvv" becomes empty and fails only when it is parsed.
  EXPECT_EQ(semver::strip_v("v0.0.9"), "0.0.9");
  EXPECT_EQ(semver::strip_v("vv1.2.3"), "1.2.3");
  EXPECT_EQ(semver::strip_v("0.0.9"), "0.0.9");
  EXPECT_EQ(semver::strip_v("V0.0.9"), "V0.0.9");
  EXPECT_EQ(semver::strip_v("vvv"), "");
  EXPECT_EQ(semver::strip_v("1.0.0-v2"), "1.0.0-v2");
}
