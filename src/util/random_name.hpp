// SPDX-License-Identifier: MIT
//
// Random letters and digits for the names of temporary files.
#pragma once

#include "util/expected.hpp"
#include "util/io.hpp"

#include <string>
#include <sys/types.h>
#include <utility>

namespace util {

// `count` characters drawn uniformly from [A-Za-z0-9].
[[nodiscard]] std::string random_alphanumerics(std::size_t count);

// Creates a new file "<directory>/<prefix>XXXXXX" with permission bits
// `mode` (before the umask) that did not exist before, open for writing.
// Failure: the operating system's error text.
[[nodiscard]] Expected<std::pair<io::Fd, std::string>, std::string> create_unique_file(
  const std::string& directory,
  const std::string& prefix,
  mode_t mode);

} // namespace util
