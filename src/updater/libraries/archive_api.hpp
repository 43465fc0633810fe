// SPDX-License-Identifier: MIT
//
// libarchive, loaded on first use so that no other command pays for it: the
// tar and zip readers and the gzip decoder of `tovak update`; and zlib's
// CRC-32, which libarchive does not check for gzip streams.
#pragma once

#include "util/expected.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace updater::archive_api {

// The libarchive functions the updater calls, typed from archive.h and
// archive_entry.h, with the libarchive version that brought each (3.3, in
// RHEL 8 and Ubuntu 20.04's 3.4, is the oldest supported).
struct ArchiveApi
{
  decltype(&archive_read_new) read_new = nullptr; // 2.0
  decltype(&archive_read_free) read_free = nullptr; // 3.0.0 (before: archive_read_finish)
  decltype(&archive_read_support_format_tar) support_format_tar = nullptr; // 2.0
  decltype(&archive_read_support_format_zip_seekable) support_format_zip_seekable = nullptr; // 3.0.4
  decltype(&archive_read_support_format_raw) support_format_raw = nullptr; // 2.8
  decltype(&archive_read_support_filter_gzip) support_filter_gzip = nullptr; // 3.0.0
  decltype(&archive_read_open_fd) read_open_fd = nullptr; // 2.0
  decltype(&archive_read_next_header) read_next_header = nullptr; // 2.0
  decltype(&archive_read_data) read_data = nullptr; // 2.0
  decltype(&archive_filter_code) filter_code = nullptr; // 3.0.0
  decltype(&archive_error_string) error_string = nullptr; // 2.0
  decltype(&archive_entry_pathname) entry_pathname = nullptr; // 2.0
  decltype(&archive_entry_filetype) entry_filetype = nullptr; // 2.0
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr; // 2.0
  // From zlib, which libarchive's gzip decoder uses: the gzip CRC-32.
  decltype(&::crc32) crc32 = nullptr; // zlib 1.0
};

// Loads libarchive.so.13 (and its zlib, libz.so.1), once per process; later
// calls return the same table. Failure: "cannot load <library>: ...".
[[nodiscard]] util::Expected<const ArchiveApi*, std::string> load();

// A reader, freed on destruction.
struct ReaderDeleter
{
  const ArchiveApi* api;
  void operator()(archive* reader) const { api->read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// The reader's last error text.
[[nodiscard]] std::string error_text(const ArchiveApi& api, archive* reader);

} // namespace updater::archive_api
