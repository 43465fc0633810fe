// SPDX-License-Identifier: MIT
#include "updater/installation/extract.hpp"

#include "logging/log.hpp"
#include "updater/installation/archive_kind.hpp"
#include "updater/libraries/archive_api.hpp"
#include "util/file_copy.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

using archive_api::ArchiveApi;
using util::io::os_error_text;

constexpr std::string_view k_log_target = "tovak::updater::install";
constexpr std::size_t k_piece_size = 8192;
constexpr std::size_t k_block_size = 10240;

// The components of a stored path as a path comparison sees them: a leading
// "/" is a component of its own, empty components and "." after the first
// one vanish ("a//./b/" is "a", "b"; "./b" is ".", "b").
std::vector<std::string_view> components(std::string_view path)
{
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) {
    parts.emplace_back("/");
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  return parts;
}

// The components of `path_in_archive` when it stays inside the directory it
// is joined to: relative, not empty, no "." or "..".
std::optional<std::vector<std::string_view>> safe_components(std::string_view path_in_archive)
{
  auto parts = components(path_in_archive);
  if (parts.empty()) {
    return std::nullopt;
  }
  for (const std::string_view part : parts) {
    if (part == "/" || part == "." || part == "..") {
      return std::nullopt;
    }
  }
  return parts;
}

std::string join(const std::string& directory,
                 const std::vector<std::string_view>& parts,
                 std::size_t count)
{
  std::string path = directory;
  for (std::size_t i = 0; i < count; ++i) {
    path += '/';
    path += parts[i];
  }
  return path;
}

util::Expected<void, UpdateFailure> make_directory(const std::string& path)
{
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    return util::unexpected(io_failure(os_error_text(errno)));
  }
  return {};
}

// Creates the file for `parts` below `directory`, with the directories
// above it, and returns it open for writing. Whatever was at that path goes
// first: the source itself may have the same name, and it stays readable
// through its open descriptor.
util::Expected<std::pair<util::io::Fd, std::string>, UpdateFailure> create_output(
  const std::string& directory,
  const std::vector<std::string_view>& parts)
{
  TRY(make_directory(directory));
  for (std::size_t count = 1; count < parts.size(); ++count) {
    TRY(make_directory(join(directory, parts, count)));
  }
  std::string path = join(directory, parts, parts.size());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return util::unexpected(io_failure(os_error_text(errno)));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return util::unexpected(io_failure(os_error_text(errno)));
  }
  return std::pair{util::io::Fd(fd), std::move(path)};
}

// A libarchive reader of one kind of file, the only place readers are set
// up.
class KindReader
{
public:
  // Loads libarchive and makes a reader of `kind`'s format through its
  // compression. Failure: Io.
  [[nodiscard]] static util::Expected<KindReader, UpdateFailure> create(ArchiveKind kind)
  {
    TRY_ASSIGN_MAP(const ArchiveApi* const api, archive_api::load(), io_failure);
    archive_api::Reader reader(api->read_new(), archive_api::ReaderDeleter{api});
    if (!reader) {
      return util::unexpected(io_failure("cannot create an archive reader"));
    }
    switch (kind.format) {
      case ArchiveFormat::plain: api->support_format_raw(reader.get()); break;
      case ArchiveFormat::tar: api->support_format_tar(reader.get()); break;
      // The seekable reader goes by the central directory, like unzip.
      case ArchiveFormat::zip: api->support_format_zip_seekable(reader.get()); break;
    }
    switch (kind.compression) {
      case Compression::none: break;
      case Compression::gzip: api->support_filter_gzip(reader.get()); break;
    }
    return KindReader(*api, std::move(reader), kind.compression);
  }

  // Starts reading `source`. Failure: the reader's error text.
  [[nodiscard]] util::Expected<void, std::string> open(int source)
  {
    if (m_api->read_open_fd(get(), source, k_block_size) != ARCHIVE_OK) {
      return util::unexpected(error_text());
    }
    return {};
  }

  // Whether the compression the reader found is the one it was made for:
  // libarchive reads a stream as it is when no decoder recognises it.
  // Known once the first header is read.
  [[nodiscard]] bool compression_found() const
  {
    switch (m_compression) {
      case Compression::none: return true;
      case Compression::gzip: return m_api->filter_code(get(), 0) == ARCHIVE_FILTER_GZIP;
    }
    return false;
  }

  [[nodiscard]] const ArchiveApi& api() const { return *m_api; }
  [[nodiscard]] archive* get() const { return m_reader.get(); }
  [[nodiscard]] std::string error_text() const { return archive_api::error_text(*m_api, get()); }

private:
  KindReader(const ArchiveApi& api, archive_api::Reader reader, Compression compression)
    : m_api(&api)
    , m_reader(std::move(reader))
    , m_compression(compression)
  {
  }

  const ArchiveApi* m_api;
  archive_api::Reader m_reader;
  Compression m_compression;
};

// A reader at the data of the one stream of a compressed plain file.
// Failure: Io.
util::Expected<KindReader, UpdateFailure> open_stream(int source, ArchiveKind kind)
{
  TRY_ASSIGN(KindReader reader, KindReader::create(kind));
  archive_entry* entry = nullptr;
  if (!reader.open(source) || reader.api().read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
    return util::unexpected(io_failure(reader.error_text()));
  }
  return reader;
}

// Copies the data of the reader's current entry into `output`, 8 KiB at a
// time.
util::Expected<void, UpdateFailure> copy_entry(const KindReader& reader, util::io::Fd output)
{
  char buffer[k_piece_size];
  while (true) {
    const la_ssize_t got = reader.api().read_data(reader.get(), buffer, sizeof(buffer));
    if (got < 0) {
      return util::unexpected(io_failure(reader.error_text()));
    }
    if (got == 0) {
      break;
    }
    TRY_MAP(util::io::write_all(output.get(),
                                std::string_view(buffer, static_cast<std::size_t>(got))),
            io_failure);
  }
  TRY_MAP(output.close(), io_failure);
  return {};
}

UpdateFailure tar_path_not_found(std::string_view path_in_archive)
{
  return UpdateFailure{FailureKind::update,
                       fmt::format("Could not find the required path in the archive: {}",
                                   util::quoted(path_in_archive))};
}

UpdateFailure zip_member_not_found()
{
  return UpdateFailure{FailureKind::zip, "specified file not found in archive"};
}

util::Expected<void, UpdateFailure> extract_from_tar(int source,
                                                     ArchiveKind kind,
                                                     const std::string& directory,
                                                     const std::string& path_in_archive)
{
  LOG_DEBUG(k_log_target, "Extracting from tar");
  const auto wanted = safe_components(path_in_archive);
  if (!wanted) {
    return util::unexpected(tar_path_not_found(path_in_archive));
  }
  TRY_ASSIGN(KindReader reader, KindReader::create(kind));
  const ArchiveApi* const api = &reader.api();
  // A reader that cannot start, a damaged header or compressed stream all
  // end the entries: the path is then not found.
  if (!reader.open(source)) {
    return util::unexpected(tar_path_not_found(path_in_archive));
  }
  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = api->read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
      break;
    }
    if (first) {
      first = false;
      // A ".tar.gz" that is no gzip stream is damaged.
      if (!reader.compression_found()) {
        break;
      }
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      continue; // this entry cannot be read; later ones may
    }
    const char* const path = api->entry_pathname(entry);
    if (path == nullptr) {
      continue;
    }
    LOG_DEBUG(k_log_target, "Archive path: {}", util::quoted_os(path));
    // Only a regular file may become the executable: a link under the wanted
    // name would make the update install whatever it points to.
    const bool regular =
      api->entry_filetype(entry) == AE_IFREG && api->entry_hardlink(entry) == nullptr;
    if (!regular || components(path) != *wanted) {
      continue;
    }
    TRY_ASSIGN(auto output, create_output(directory, *wanted));
    return copy_entry(reader, std::move(output.first));
  }
  return util::unexpected(tar_path_not_found(path_in_archive));
}

util::Expected<void, UpdateFailure> extract_from_zip(int source,
                                                     ArchiveKind kind,
                                                     const std::string& directory,
                                                     const std::string& path_in_archive)
{
  TRY_ASSIGN(KindReader reader, KindReader::create(kind));
  const ArchiveApi* const api = &reader.api();
  const auto invalid = [&] {
    return UpdateFailure{FailureKind::zip,
                         fmt::format("invalid Zip archive: {}", reader.error_text())};
  };
  if (!reader.open(source)) {
    return util::unexpected(invalid());
  }
  const auto wanted = safe_components(path_in_archive);
  while (true) {
    archive_entry* entry = nullptr;
    const int status = api->read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      return util::unexpected(zip_member_not_found());
    }
    if (status == ARCHIVE_FATAL) {
      return util::unexpected(invalid());
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      continue;
    }
    const char* const name = api->entry_pathname(entry);
    if (!wanted || name == nullptr || name != path_in_archive
        || api->entry_filetype(entry) != AE_IFREG) {
      continue;
    }
    TRY_ASSIGN(auto output, create_output(directory, *wanted));
    return copy_entry(reader, std::move(output.first));
  }
}

util::Expected<void, UpdateFailure> copy_plain(int source,
                                               ArchiveKind kind,
                                               const std::string& directory,
                                               const std::string& path_in_archive)
{
  LOG_DEBUG(k_log_target, "Copying file directly");
  const auto wanted = safe_components(path_in_archive);
  if (!wanted) {
    return util::unexpected(io_failure(
      fmt::format("invalid path for the executable: {}", util::quoted(path_in_archive))));
  }
  const std::vector<std::string_view> name{wanted->back()};
  if (kind.compression == Compression::none) {
    TRY_ASSIGN(auto output, create_output(directory, name));
    TRY_MAP(util::copy_file_contents(source, output.first.get()), io_failure);
    TRY_MAP(output.first.close(), io_failure);
    return {};
  }

  TRY_ASSIGN(KindReader reader, open_stream(source, kind));
  if (!reader.compression_found()) {
    return util::unexpected(io_failure("invalid gzip header"));
  }
  TRY_ASSIGN(auto output, create_output(directory, name));
  return copy_entry(reader, std::move(output.first));
}

// libarchive's gzip decoder checks neither the CRC-32 nor the length in the
// trailer of a gzip stream, and the tar reader stops at the executable: a
// damaged stream that still inflates would be installed. Decodes all of
// `source` once more and compares both with the trailer, the file's last
// eight bytes (one member, as gzip and tar -z write it).
util::Expected<void, UpdateFailure> verify_gzip_trailer(int source)
{
  const auto damaged = [] {
    return io_failure("gzip stream damaged: its CRC-32 or length does not match the data");
  };
  const off_t size = ::lseek(source, 0, SEEK_END);
  unsigned char trailer[8];
  if (size < static_cast<off_t>(sizeof(trailer))
      || ::pread(source, trailer, sizeof(trailer), size - static_cast<off_t>(sizeof(trailer)))
           != static_cast<ssize_t>(sizeof(trailer))
      || ::lseek(source, 0, SEEK_SET) != 0) {
    return util::unexpected(damaged());
  }
  TRY_ASSIGN(const KindReader reader,
             open_stream(source, {ArchiveFormat::plain, Compression::gzip}));
  const ArchiveApi& api = reader.api();
  std::uint32_t crc = 0;
  std::uint32_t length = 0; // modulo 2^32, as the trailer holds it
  char buffer[k_piece_size];
  while (true) {
    const la_ssize_t got = api.read_data(reader.get(), buffer, sizeof(buffer));
    if (got < 0) {
      return util::unexpected(io_failure(reader.error_text()));
    }
    if (got == 0) {
      break;
    }
    crc = static_cast<std::uint32_t>(
      api.crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
    length += static_cast<std::uint32_t>(got);
  }
  const auto little_endian = [&](std::size_t at) {
    return static_cast<std::uint32_t>(trailer[at])
           | static_cast<std::uint32_t>(trailer[at + 1]) << 8U
           | static_cast<std::uint32_t>(trailer[at + 2]) << 16U
           | static_cast<std::uint32_t>(trailer[at + 3]) << 24U;
  };
  if (crc != little_endian(0) || length != little_endian(4)) {
    return util::unexpected(damaged());
  }
  return {};
}

util::Expected<void, UpdateFailure> extract(int source,
                                            ArchiveKind kind,
                                            const std::string& directory,
                                            const std::string& path_in_archive)
{
  switch (kind.format) {
    case ArchiveFormat::tar: return extract_from_tar(source, kind, directory, path_in_archive);
    case ArchiveFormat::zip: return extract_from_zip(source, kind, directory, path_in_archive);
    case ArchiveFormat::plain: return copy_plain(source, kind, directory, path_in_archive);
  }
  return util::unexpected(io_failure("unknown archive kind"));
}

} // namespace

util::Expected<void, UpdateFailure> extract_binary(const std::string& source,
                                                   const std::string& directory,
                                                   const std::string& path_in_archive)
{
  const util::io::Fd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input) {
    return util::unexpected(io_failure(os_error_text(errno)));
  }
  const ArchiveKind kind = detect_archive_kind(source);
  LOG_DEBUG(k_log_target, "Attempting to extract {} file from {}", util::quoted(path_in_archive),
            util::quoted_os(source));
  TRY(extract(input.get(), kind, directory, path_in_archive));
  if (kind.compression == Compression::gzip) {
    // Only once the executable is out: a stream too damaged for that fails
    // as it always did.
    TRY(verify_gzip_trailer(input.get()));
  }
  return {};
}

} // namespace updater
