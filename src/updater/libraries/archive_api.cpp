// SPDX-License-Identifier: MIT
#include "updater/libraries/archive_api.hpp"

#include "build_info.hpp"
#include "updater/libraries/dynamic_library.hpp"

namespace updater::archive_api {
namespace {

// Builds one table of function pointers per process and lends it out by address. The first library
// or symbol that cannot be found ends the load with its error, so a table that is returned has
// every pointer set. Both library objects are dropped on return, but dropping them does not unload
// anything, which keeps the copied pointers callable.
util::Expected<ArchiveApi, std::string> load_once()
{
  TRY_ASSIGN(const DynamicLibrary library, DynamicLibrary::open(build_info::k_libarchive_soname));
  ArchiveApi api;
  TRY(library.resolve("archive_read_new", api.read_new));
  TRY(library.resolve("archive_read_free", api.read_free));
  TRY(library.resolve("archive_read_support_format_tar", api.support_format_tar));
  TRY(library.resolve("archive_read_support_format_zip_seekable", api.support_format_zip_seekable));
  TRY(library.resolve("archive_read_support_format_raw", api.support_format_raw));
  TRY(library.resolve("archive_read_support_filter_gzip", api.support_filter_gzip));
  TRY(library.resolve("archive_read_open_fd", api.read_open_fd));
  TRY(library.resolve("archive_read_next_header", api.read_next_header));
  TRY(library.resolve("archive_read_data", api.read_data));
  TRY(library.resolve("archive_filter_code", api.filter_code));
  TRY(library.resolve("archive_error_string", api.error_string));
  TRY(library.resolve("archive_entry_pathname", api.entry_pathname));
  TRY(library.resolve("archive_entry_filetype", api.entry_filetype));
  TRY(library.resolve("archive_entry_hardlink", api.entry_hardlink));
  TRY_ASSIGN(const DynamicLibrary zlib, DynamicLibrary::open(build_info::k_zlib_soname));
  TRY(zlib.resolve("crc32", api.crc32));
  return api;
}

} // namespace

util::Expected<const ArchiveApi*, std::string> load()
{
  // Initialised on the first call only, and a failure is kept as well: later calls return the same
  // error without trying again.
  static const util::Expected<ArchiveApi, std::string> loaded = load_once();
  if (!loaded) {
    return util::unexpected(loaded.error());
  }
  // Points into the static above, so callers share it and must not free it.
  return &*loaded;
}

std::string error_text(const ArchiveApi& api, archive* reader)
{
  const char* text = api.error_string(reader);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

} // namespace updater::archive_api
