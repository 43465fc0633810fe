// SPDX-License-Identifier: MIT
#include "updater/lookup/package_owner.hpp"

#include "updater/installation/executable_path.hpp"
#include "util/file_contents.hpp"
#include "util/text.hpp"

#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

namespace updater {

namespace {

struct KnownManager
{
  std::string_view manager;
  std::string_view command;
};

// The package managers whose packages carry the marker, and the command
// that updates their tovak.
constexpr std::array<KnownManager, 3> k_known_managers{{
  {"dpkg", "apt upgrade tovak"},
  {"rpm", "dnf upgrade tovak"},
  {"pacman", "pacman -Syu"},
}};

constexpr std::string_view k_npm_command = "npm update -g tovak";

// Whether `path` runs through a node_modules directory into one of tovak's
// npm packages.
bool inside_npm_package(std::string_view path)
{
  constexpr std::string_view modules = "/node_modules/";
  for (std::size_t at = path.find(modules); at != std::string_view::npos;
       at = path.find(modules, at + 1)) {
    const std::string_view rest = path.substr(at + modules.size());
    if (rest.starts_with("@tovak/linux-") || rest.starts_with("tovak/")) {
      return true;
    }
  }
  return false;
}

} // namespace

std::optional<PackageOwner> package_owner(std::string_view real_path,
                                          std::optional<std::string_view> marker)
{
  if (marker) {
    const std::string_view name = util::text::trim(*marker);
    for (const KnownManager& known : k_known_managers) {
      if (name == known.manager) {
        return PackageOwner{std::string(known.manager), std::string(known.command)};
      }
    }
    return PackageOwner{std::string(name), ""};
  }
  if (inside_npm_package(real_path)) {
    return PackageOwner{"npm", std::string(k_npm_command)};
  }
  return std::nullopt;
}

util::Expected<void, UpdateFailure> refuse_packaged_executable(const std::string& executable)
{
  std::string real = executable;
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays): realpath's interface
  char resolved[PATH_MAX];
  if (::realpath(executable.c_str(), resolved) != nullptr) {
    real = resolved;
  }
  const std::string marker_path = parent_directory(real) + "/" + std::string(k_package_marker);
  const auto marker = util::helper::read_file_contents(marker_path.c_str());
  const auto owner =
    package_owner(real, marker ? std::optional<std::string_view>(marker->view()) : std::nullopt);
  if (!owner) {
    return {};
  }
  std::string detail = "this tovak was installed by " + owner->manager + ", which must update it";
  if (!owner->command.empty()) {
    detail = "this tovak was installed by " + owner->manager + "; update it with: " + owner->command;
  }
  return util::unexpected(UpdateFailure{FailureKind::update, std::move(detail)});
}

} // namespace updater
