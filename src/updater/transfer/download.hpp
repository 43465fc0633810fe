// SPDX-License-Identifier: MIT
//
// Downloading a release file into an open file. download_release_file is
// named as in tovak's design, kept on purpose (see ARCHITECTURE.md).
#pragma once

#include "updater/failure.hpp"
#include "updater/transfer/http.hpp"
#include "util/expected.hpp"

#include <string>
#include <vector>

namespace updater {

// Streams the body at `url` into `destination` (an open, writable, empty
// file) in pieces of at most 8 KiB, never holding it whole. `headers` get
// the updater's user-agent unless they carry one. With `show_progress` and a
// size announced by the server, a bar drawn from `layout` and `symbols`
// follows the download on standard error and ends with "Done".
//
// Failures: Transport (no response: client, connection, TLS, redirects,
// time limit), Network "Download request failed with status: {}" (nothing
// written), Io (the body could not be received or written).
[[nodiscard]] util::Expected<void, UpdateFailure> download_release_file(
  const std::string& url,
  std::vector<http::Header> headers,
  int destination,
  bool show_progress,
  const std::string& layout,
  const std::string& symbols);

} // namespace updater
