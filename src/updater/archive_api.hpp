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
// archive_entry.h.
struct ArchiveApi
{
  decltype(&archive_read_new) read_new = nullptr;
  decltype(&archive_read_free) read_free = nullptr;
  decltype(&archive_read_support_format_tar) support_format_tar = nullptr;
  decltype(&archive_read_support_format_zip_seekable) support_format_zip_seekable = nullptr;
  decltype(&archive_read_support_format_raw) support_format_raw = nullptr;
  decltype(&archive_read_support_filter_gzip) support_filter_gzip = nullptr;
  decltype(&archive_read_open_fd) read_open_fd = nullptr;
  decltype(&archive_read_next_header) read_next_header = nullptr;
  decltype(&archive_read_data) read_data = nullptr;
  decltype(&archive_filter_code) filter_code = nullptr;
  decltype(&archive_error_string) error_string = nullptr;
  decltype(&archive_entry_pathname) entry_pathname = nullptr;
  decltype(&archive_entry_filetype) entry_filetype = nullptr;
  decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
  // From zlib, which libarchive's gzip decoder uses: the gzip CRC-32.
  decltype(&::crc32) crc32 = nullptr;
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
