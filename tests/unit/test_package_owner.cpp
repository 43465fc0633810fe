// SPDX-License-Identifier: MIT
#include "updater/lookup/package_owner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using updater::package_owner;

namespace {

struct Case
{
  const char* path;
  std::optional<std::string_view> marker;
  const char* manager; // nullptr: no package manager
  const char* command;
};

} // namespace

TEST(PackageOwner, FromTheMarkerOrTheNpmPath)
{
  const Case cases[] = {
    {"/usr/bin/tovak", "dpkg\n", "dpkg", "apt upgrade tovak"},
    {"/usr/bin/tovak", " rpm \r\n", "rpm", "dnf upgrade tovak"},
    {"/usr/bin/tovak", "pacman", "pacman", "pacman -Syu"},
    // A marker that names no known manager still marks a package.
    {"/usr/bin/tovak", "zypp\n", "zypp", ""},
    // The marker decides over the path.
    {"/x/node_modules/@tovak/linux-x64/bin/tovak", "dpkg\n", "dpkg", "apt upgrade tovak"},
    {"/x/lib/node_modules/@tovak/linux-x64/bin/tovak", std::nullopt, "npm", "npm update -g tovak"},
    {"/x/lib/node_modules/@tovak/linux-arm64/tovak", std::nullopt, "npm", "npm update -g tovak"},
    {"/x/lib/node_modules/tovak/bin/tovak", std::nullopt, "npm", "npm update -g tovak"},
    {"/p/node_modules/.pnpm/a/node_modules/tovak/bin/tovak", std::nullopt, "npm",
     "npm update -g tovak"},
    // Names that only look like npm's.
    {"/home/me/.local/bin/tovak", std::nullopt, nullptr, nullptr},
    {"/x/node_modules/tovak-bin/tovak", std::nullopt, nullptr, nullptr},
    {"/x/node_modules/@tovakx/linux-x64/tovak", std::nullopt, nullptr, nullptr},
    {"/x/my_node_modules/tovak/tovak", std::nullopt, nullptr, nullptr},
    {"/x/lib/@tovak/linux-x64/bin/tovak", std::nullopt, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto owner = package_owner(c.path, c.marker);
    if (c.manager == nullptr) {
      EXPECT_FALSE(owner.has_value());
      continue;
    }
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->manager, c.manager);
    EXPECT_EQ(owner->command, c.command);
  }
}
