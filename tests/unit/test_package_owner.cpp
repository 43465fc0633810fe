// SPDX-License-Identifier: MIT
#include "updater/lookup/package_owner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using updater::Marker;
using updater::package_owner;
using updater::PackageOwner;
using updater::refusal_detail;

namespace {

constexpr const char* k_marker = "/usr/bin/../share/tovak/package-manager";

// A marker whose text was read, or (nullptr) one that could not be.
std::optional<Marker> marker(const char* text)
{
  return Marker{k_marker, text == nullptr ? std::nullopt : std::optional<std::string>(text)};
}

struct Case
{
  const char* path;
  std::optional<Marker> marker;
  const char* manager; // nullptr: no package manager
  const char* command;
};

} // namespace

TEST(PackageOwner, FromTheMarkerOrTheNpmPath)
{
  const Case cases[] = {
    {"/usr/bin/tovak", marker("dpkg\n"), "dpkg", "apt upgrade tovak"},
    {"/usr/bin/tovak", marker("rpm\n"), "rpm", "dnf upgrade tovak"},
    {"/usr/bin/tovak", marker("pacman"), "pacman", "pacman -Syu"},
    // Any other marker still marks a package, whose manager is not known:
    // other names, the known ones with more around them, other bytes, and
    // what could not be read.
    {"/usr/bin/tovak", marker("zypp\n"), "", ""},
    {"/usr/bin/tovak", marker(" rpm \r\n"), "", ""},
    {"/usr/bin/tovak", marker("dpkg\n\n"), "", ""},
    {"/usr/bin/tovak", marker("rpm\nx\n\x1b[2J"), "", ""},
    {"/usr/bin/tovak", marker("dpkg\xff\n"), "", ""},
    {"/usr/bin/tovak", marker("dpk"), "", ""},
    {"/usr/bin/tovak", marker(""), "", ""},
    {"/usr/bin/tovak", marker(nullptr), "", ""},
    // The marker decides over the path.
    {"/x/node_modules/@tovak/linux-x64/bin/tovak", marker("dpkg\n"), "dpkg", "apt upgrade tovak"},
    {"/x/node_modules/@tovak/linux-x64/bin/tovak", marker(nullptr), "", ""},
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
    SCOPED_TRACE(testing::Message() << c.path << " "
                                    << (c.marker ? c.marker->text.value_or("(unreadable)")
                                                 : std::string("(no marker)")));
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

TEST(PackageOwner, RefusalNamesTheCommandOrTheMarkersPath)
{
  EXPECT_EQ(refusal_detail(PackageOwner{"rpm", "dnf upgrade tovak"}, k_marker),
            "this tovak was installed by rpm; update it with: dnf upgrade tovak");
  EXPECT_EQ(refusal_detail(PackageOwner{"", ""}, k_marker),
            "this tovak was installed by a package manager, which must update it "
            "(marked by \"/usr/bin/../share/tovak/package-manager\")");
  // The path in quoted form: no line break or escape reaches the terminal.
  EXPECT_EQ(refusal_detail(PackageOwner{"", ""}, "/a\nb\x1b[2J/../share/tovak/package-manager"),
            "this tovak was installed by a package manager, which must update it "
            "(marked by \"/a\\nb\\u{1b}[2J/../share/tovak/package-manager\")");
}
