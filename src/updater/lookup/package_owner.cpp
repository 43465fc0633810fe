// SPDX-License-Identifier: MIT
#include "updater/lookup/package_owner.hpp"

#include "updater/installation/executable_path.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The bytes of the regular file `path` that lstat described as `found`,
// when they are at most k_marker_read_limit; nothing otherwise. The open
// neither follows a link nor waits (O_NONBLOCK: a FIFO put there since the
// lstat would hold it), and what it opened must be the file lstat saw.
std::optional<std::string> read_small_file(const std::string& path, const struct stat& found)
{
  if (found.st_size < 0 || static_cast<std::size_t>(found.st_size) > k_marker_read_limit) {
    return std::nullopt;
  }
  const util::io::Fd fd(
    ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
    return std::nullopt;
  }
  // A file that grew past the limit since the lstat is refused too.
  auto text = util::io::read_up_to(fd.get(), k_marker_read_limit);
  if (!text || text->size() > k_marker_read_limit) {
    return std::nullopt;
  }
  return std::move(*text);
}

} // namespace

std::optional<Marker> find_marker(const std::string& path)
{
  struct stat found {};
  if (::lstat(path.c_str(), &found) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    return Marker{path, std::nullopt};
  }
  if (!S_ISREG(found.st_mode)) {
    return Marker{path, std::nullopt};
  }
  return Marker{path, read_small_file(path, found)};
}

std::optional<PackageOwner> package_owner(std::string_view real_path,
                                          const std::optional<Marker>& marker)
{
  if (marker) {
    if (marker->text) {
      const std::string_view text = *marker->text;
      for (const KnownManager& known : k_known_managers) {
        if (text == known.manager || text == std::string(known.manager) + "\n") {
          return PackageOwner{std::string(known.manager), std::string(known.command)};
        }
      }
    }
    return PackageOwner{"", ""};
  }
  if (inside_npm_package(real_path)) {
    return PackageOwner{"npm", std::string(k_npm_command)};
  }
  return std::nullopt;
}

std::string refusal_detail(const PackageOwner& owner, std::string_view marker_path)
{
  if (owner.command.empty()) {
    return fmt::format(
      "this tovak was installed by a package manager, which must update it "
      "(marked by {})",
      util::quoted_os(marker_path));
  }
  return fmt::format("this tovak was installed by {}; update it with: {}", owner.manager,
                     owner.command);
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
  const auto owner = package_owner(real, find_marker(marker_path));
  if (!owner) {
    return {};
  }
  return util::unexpected(UpdateFailure{FailureKind::update, refusal_detail(*owner, marker_path)});
}

} // namespace updater
