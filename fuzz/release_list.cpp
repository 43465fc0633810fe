// SPDX-License-Identifier: MIT
//
// The release-list reader: an input is the body of the release service's
// answer. Any body decodes to releases or to a failure; the releases picked
// as newer are semantic versions newer than the running one, and the file
// chosen for the build is one of the release's own.
#include "support.hpp"

#include "updater/lookup/releases.hpp"
#include "updater/lookup/semver.hpp"

#include <algorithm>

namespace {

constexpr std::string_view k_current = "0.0.8";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  auto entries = updater::parse_release_list(fuzz::bytes(data, size));
  if (!entries) {
    FUZZ_CHECK(!entries.error().detail.empty());
    return 0;
  }
  for (const updater::ReleaseEntry& entry : *entries) {
    FUZZ_CHECK(!entry.version.starts_with('v'));
  }
  const std::vector<updater::ReleaseEntry> newer = updater::newer_releases(*entries, k_current);
  FUZZ_CHECK(newer.size() <= entries->size());
  for (const updater::ReleaseEntry& entry : newer) {
    FUZZ_CHECK(updater::semver::is_newer_version(k_current, entry.version) == true);
    const auto file = updater::pick_release_file(entry, "x86_64-unknown-linux-gnu");
    if (file) {
      FUZZ_CHECK(std::any_of(entry.files.begin(), entry.files.end(), [&](const updater::ReleaseFile& f) {
        return f.name == file->name && f.url == file->url;
      }));
      std::ignore = updater::is_plain_file_name(file->name);
    }
  }
  return 0;
}
