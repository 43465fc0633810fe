// SPDX-License-Identifier: MIT
//
// A release as the release service lists it, and its files: what the lookup
// reads (releases.hpp) and the later stages check and install. ReleaseEntry
// and ReleaseFile are named as in tovak's design, and kept on purpose (see
// ARCHITECTURE.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace updater {

struct ReleaseFile
{
  std::string url;
  std::string name;
  // The service's checksum of the file ("sha256:<hex>"), when it lists one.
  std::optional<std::string> digest;
  // A "digest" that the service lists as another JSON value than a string
  // (null, a number, an object ...): its JSON text, in ASCII.
  std::optional<std::string> unusable_digest;
};

struct ReleaseEntry
{
  std::string name;
  // The tag without its leading "v" characters.
  std::string version;
  std::string date;
  std::vector<ReleaseFile> files;
  std::optional<std::string> notes;
};

} // namespace updater
