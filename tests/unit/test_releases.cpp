// SPDX-License-Identifier: MIT
#include "updater/lookup/releases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using updater::FailureKind;
using updater::ReleaseEntry;
using updater::ReleaseFile;

namespace {

// Feeds JSON texts to parse_release_list and checks the path from there to a download: entries are
// read, narrowed to newer versions by newer_releases, and one file is chosen by pick_release_file.
// An element that can't be read is dropped on its own, while a text that is no list, or is nested
// too deeply, fails as a whole. Most list tests compare only the versions, in order, which this
// helper extracts.
std::vector<std::string> versions(const std::vector<ReleaseEntry>& entries)
{
  std::vector<std::string> list;
  for (const auto& entry : entries) {
    list.push_back(entry.version);
  }
  return list;
}

} // namespace

TEST(ReleaseList, ReadsTheMembersOfEachRelease)
{
  // The two releases differ on purpose: the first has its members filled in, the second has a null
  // name, a number as its body and a tag with two leading "v". Drafts and pre-releases are not
  // left out here, and the date is kept as text, whether or not it has a time.
  const auto entries = updater::parse_release_list(R"([
    {"tag_name": "v0.0.9", "created_at": "2025-03-01T08:15:30Z", "name": "Spring", "body": "Fixes",
     "draft": true, "prerelease": true, "id": 7,
     "assets": [{"url": "https://x/1", "name": "a.tar.gz", "size": 5, "digest": "sha256:ab"},
                {"url": "https://x/2", "name": "b.zip", "digest": null}]},
    {"tag_name": "vv1.0.0", "created_at": "2025-04-01", "name": null, "body": 5, "assets": []}
  ])");
  // The assertions on the result and on the sizes stop the test before the indexing below could go
  // out of bounds.
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const ReleaseEntry& first = (*entries)[0];
  EXPECT_EQ(first.name, "Spring");
  EXPECT_EQ(first.version, "0.0.9");
  EXPECT_EQ(first.date, "2025-03-01T08:15:30Z");
  EXPECT_EQ(first.notes, "Fixes");
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_EQ(first.files[0].url, "https://x/1");
  EXPECT_EQ(first.files[0].name, "a.tar.gz");
  EXPECT_EQ(first.files[0].digest, "sha256:ab"); // read as it is; checked when chosen
  EXPECT_EQ(first.files[1].name, "b.zip");
  EXPECT_EQ(first.files[1].digest, std::nullopt);
  EXPECT_EQ(first.files[1].unusable_digest, "null"); // listed, but no string
  EXPECT_EQ(first.files[0].unusable_digest, std::nullopt);
  const ReleaseEntry& second = (*entries)[1];
  EXPECT_EQ(second.name, "vv1.0.0"); // no string "name": the tag
  EXPECT_EQ(second.version, "1.0.0");
  EXPECT_EQ(second.notes, std::nullopt);
  EXPECT_TRUE(second.files.empty());
}

TEST(ReleaseList, LeavesOutReleasesThatCannotBeRead)
{
  // Tag, date and assets are required, and so are the url and name of every asset. One bad asset
  // costs the whole release, even when another asset beside it is fine, as in "asset without
  // name".
  const std::pair<const char*, const char*> unreadable[] = {
    {"no tag", R"({"created_at": "d", "assets": []})"},
    {"tag not a string", R"({"tag_name": 9, "created_at": "d", "assets": []})"},
    {"no date", R"({"tag_name": "v1.0.0", "assets": []})"},
    {"date not a string", R"({"tag_name": "v1.0.0", "created_at": null, "assets": []})"},
    {"no assets", R"({"tag_name": "v1.0.0", "created_at": "d"})"},
    {"assets not an array", R"({"tag_name": "v1.0.0", "created_at": "d", "assets": {}})"},
    {"asset without name", R"({"tag_name": "v1.0.0", "created_at": "d",
       "assets": [{"url": "u", "name": "ok"}, {"url": "u"}]})"},
    {"asset without url",
     R"({"tag_name": "v1.0.0", "created_at": "d", "assets": [{"name": "n"}]})"},
    {"asset name not a string",
     R"({"tag_name": "v1.0.0", "created_at": "d", "assets": [{"url": "u", "name": 1}]})"},
    {"asset not an object", R"({"tag_name": "v1.0.0", "created_at": "d", "assets": ["u"]})"},
    {"release not an object", R"("v1.0.0")"},
  };
  // Placed after the unreadable element, so that finding 2.0.0 alone shows both that the bad one
  // was dropped and that reading went on past it.
  const std::string good = R"({"tag_name": "v2.0.0", "created_at": "d", "assets": []})";
  for (const auto& [label, element] : unreadable) {
    const auto entries =
      updater::parse_release_list("[" + std::string(element) + ", " + good + "]");
    ASSERT_TRUE(entries) << label;
    EXPECT_EQ(versions(*entries), std::vector<std::string>{"2.0.0"}) << label;
  }
}

TEST(ReleaseList, FailsOnAnswersThatAreNoReleaseList)
{
  // The kind tells two failures apart: text that does not parse as strict JSON is a transport
  // failure, while valid JSON whose top level is not an array is a release failure. Trailing
  // commas, comments and a second value after the list count as not parsing.
  const std::pair<const char*, FailureKind> cases[] = {
    {"", FailureKind::transport},
    {"[", FailureKind::transport},
    {"[1,]", FailureKind::transport},
    {"[] []", FailureKind::transport},
    {"[/* comment */]", FailureKind::transport},
    {"[\"\xFF\"]", FailureKind::transport}, // not UTF-8
    {"<html></html>", FailureKind::transport},
    {"{\"message\": \"Not Found\"}", FailureKind::release},
    {"\"releases\"", FailureKind::release},
    {"null", FailureKind::release},
  };
  for (const auto& [body, kind] : cases) {
    const auto entries = updater::parse_release_list(body);
    ASSERT_FALSE(entries) << body;
    EXPECT_EQ(entries.error().kind, kind) << body;
    if (kind == FailureKind::release) {
      EXPECT_EQ(entries.error().detail, "No releases found");
    } else {
      EXPECT_TRUE(entries.error().detail.starts_with("error decoding response body: "))
        << entries.error().detail;
    }
  }
  // An empty list is a success with no entries, not the "No releases found" failure, and blanks
  // around it are accepted.
  const auto empty = updater::parse_release_list(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ReleaseList, NestingIsBoundedNotACrash)
{
  // Once parsed recursively: 150,000 levels (300 KB, well under the size
  // a list may have) overflowed the stack.
  const auto nested = [](std::size_t depth, std::string_view inside = "") {
    // `inside` sits in the innermost array, so nested(2, "1") gives "[[1]]". A plain value such as
    // this 1 adds no level of its own.
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
  };
  // Puts the nested value under a member that the reader does not use, in a release that is
  // otherwise complete. The depth limit must hold for skipped members too.
  const auto release_with = [](const std::string& member) {
    return R"({"tag_name": "v1.0.0", "created_at": "d", "assets": [], "reactions": )" + member + "}";
  };
  // Arrays and objects both count as levels, and 64 is the most allowed. The unclosed text is also
  // a syntax error, but the depth is exceeded first, so it is reported as a release failure and
  // not as a transport one.
  const std::string too_deep[] = {
    nested(150000),
    nested(65),
    "[" + release_with(nested(150000)) + "]",
    "[" + release_with(nested(63)) + "]", // 65 with the list and the release
    nested(150000).substr(0, 150000),    // never closed
    std::string(100000, '[') + "{\"a\":" + nested(100000),
  };
  for (const std::string& body : too_deep) {
    const auto entries = updater::parse_release_list(body);
    ASSERT_FALSE(entries) << body.size();
    EXPECT_EQ(entries.error().kind, FailureKind::release) << body.size();
    EXPECT_EQ(entries.error().detail, "Release list nested more than 64 levels deep");
  }
  // Up to the bound, the list reads as usual: nested elements are no
  // releases and are left out, deep members are not read.
  const auto within = updater::parse_release_list(
    "[" + nested(63) + ", " + release_with(nested(62, "1")) + ", " + release_with("{}") + "]");
  ASSERT_TRUE(within);
  // Two releases with the same version are both kept; parsing does not remove duplicates.
  EXPECT_EQ(versions(*within), (std::vector<std::string>{"1.0.0", "1.0.0"}));
}

TEST(ReleaseList, KeepsNewerReleasesInTheServicesOrder)
{
  // The versions are out of order on purpose, as a sorted input could not show that the order is
  // preserved.
  std::vector<ReleaseEntry> entries;
  for (const char* version :
       {"0.0.7", "0.1.0", "latest", "0.0.8", "0.0.9-beta.1", "0.0.9", "0.1", "0.0.8+b"}) {
    entries.push_back(
      ReleaseEntry{.name = version, .version = version, .date = "", .files = {}, .notes = {}});
  }
  // "latest" and "0.1" are no versions and drop out without failing the call. "0.0.8+b" stays
  // because build metadata breaks the tie with "0.0.8", and 0.0.9-beta.1 stays because
  // pre-releases are not filtered here.
  EXPECT_EQ(versions(updater::newer_releases(entries, "0.0.8")),
            (std::vector<std::string>{"0.1.0", "0.0.9-beta.1", "0.0.9", "0.0.8+b"}));
  // With a current version that cannot be parsed nothing can be called newer, so the result is
  // empty.
  EXPECT_TRUE(updater::newer_releases(entries, "not a version").empty());
}

namespace {

// The cases name the build's own files with {t} (its target triple) and
// {a} (its architecture), and those of the other released machine with {T}
// and {A}, so that they hold for the x86_64 build and the aarch64 one.
std::string for_build(std::string name)
{
  const bool arm = updater::k_build_arch == "aarch64";
  const std::pair<std::string_view, std::string_view> names[] = {
    {"{t}", updater::k_build_target},
    {"{a}", updater::k_build_arch},
    {"{T}", arm ? "x86_64-unknown-linux-gnu" : "aarch64-unknown-linux-gnu"},
    {"{A}", arm ? "x86_64" : "aarch64"},
  };
  for (const auto& [placeholder, value] : names) {
    // Each search starts again at the beginning of the name, which ends only because the inserted
    // values contain no placeholder themselves. On an x86_64 build "tovak-{T}.tar.gz" becomes
    // "tovak-aarch64-unknown-linux-gnu.tar.gz".
    for (auto at = name.find(placeholder); at != std::string::npos; at = name.find(placeholder)) {
      name.replace(at, placeholder.size(), value);
    }
  }
  return name;
}

} // namespace

TEST(ReleaseFiles, PicksTheFirstFileForTheBuild)
{
  // Takes the names by value because it expands the placeholders in place. The url is built from
  // the expanded name, so the check below can tell that url and name come from the same file.
  const auto release = [](std::vector<std::string> names) {
    ReleaseEntry entry;
    for (auto& name : names) {
      name = for_build(name);
      entry.files.push_back(ReleaseFile{"https://x/" + name, name, std::nullopt, std::nullopt});
    }
    return entry;
  };
  struct Case
  {
    std::vector<std::string> names;
    // Empty when no file of the release fits the build.
    std::optional<std::string> picked;
  };
  // A file fits by the full target triple or by "linux" together with the architecture, in either
  // order. Among fitting files the first in the list wins, so "{a}-linux" is taken before the full
  // triple. The comparison is case-sensitive, and "amd64" and "arm64" are not taken as other names
  // for the architectures. A signature ending rules a file out only at the very end of its name.
  const Case cases[] = {
    {{"tovak-{t}.tar.gz", "tovak-linux-{a}.zip"}, "tovak-{t}.tar.gz"},
    {{"tovak-aarch64-apple-darwin.zip", "tovak-linux-{a}.zip"}, "tovak-linux-{a}.zip"},
    {{"{a}-linux", "tovak-{t}"}, "{a}-linux"},
    {{"tovak-linux-amd64.tar.gz", "tovak-linux-arm64.tar.gz"}, std::nullopt},
    {{"tovak-X86_64-unknown-linux-gnu.tar.gz", "tovak-Linux-x86_64", "tovak-AARCH64-unknown-linux-gnu",
      "tovak-Linux-aarch64"},
     std::nullopt},
    {{"tovak-windows-{a}.zip"}, std::nullopt},
    {{}, std::nullopt},
    // A release for both machines: the build's own, whichever comes first.
    {{"tovak-{T}.tar.gz", "tovak-{t}.tar.gz"}, "tovak-{t}.tar.gz"},
    {{"tovak-{t}.tar.gz", "tovak-{T}.tar.gz"}, "tovak-{t}.tar.gz"},
    {{"tovak-linux-{A}", "tovak-linux-{a}"}, "tovak-linux-{a}"},
    {{"tovak-linux-{a}", "tovak-linux-{A}"}, "tovak-linux-{a}"},
    {{"tovak-{T}.tar.gz", "tovak-linux-{A}.zip"}, std::nullopt},
    // Signatures and checksums name the target too, and may come first.
    {{"tovak-{t}.tar.gz.minisig", "tovak-{t}.tar.gz"}, "tovak-{t}.tar.gz"},
    {{"tovak-{t}.tar.gz.sig", "tovak-linux-{a}.asc", "tovak-{t}.sha256", "SHA256SUMS",
      "tovak-linux-{a}.minisig"},
     std::nullopt},
    {{"tovak-{t}.minisig.tar.gz"}, "tovak-{t}.minisig.tar.gz"},
  };
  for (const auto& [names, picked] : cases) {
    const auto file = updater::pick_release_file(release(names), updater::k_build_target);
    // Has to stop the test on a mismatch, because `picked` is dereferenced below whenever a file
    // was found.
    ASSERT_EQ(file.has_value(), picked.has_value()) << for_build(names.empty() ? "" : names[0]);
    if (file) {
      EXPECT_EQ(file->name, for_build(*picked));
      EXPECT_EQ(file->url, "https://x/" + for_build(*picked));
    }
  }
}

TEST(ReleaseFiles, NamesMustBePlainFileNames)
{
  using namespace std::string_literals;
  // A leading dot, leading double dots and blanks are all fine: a name is refused only if it is
  // exactly "." or "..", is empty, or holds a "/" or a NUL.
  for (const std::string& name :
       {"tovak.tar.gz"s, "..tovak"s, ".tovak"s, "a b"s, "tovak-0.0.9+x"s}) {
    EXPECT_TRUE(updater::is_plain_file_name(name)) << name;
  }
  // The s suffix keeps the full length of "to\0vak"; as a plain C string it would end at the NUL
  // and pass as "to".
  for (const std::string& name :
       {""s, "."s, ".."s, "a/b"s, "/tovak"s, "../tovak"s, "tovak/"s, "to\0vak"s}) {
    EXPECT_FALSE(updater::is_plain_file_name(name)) << name;
  }
}
