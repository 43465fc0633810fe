// SPDX-License-Identifier: MIT
//
// The kind of a release file, told from its file name alone by the table
// k_archive_suffixes below. Adding a kind: a row there, a case in the
// extractor (extract.cpp), a case in the unit test of the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// How the file's entries are stored.
enum class ArchiveFormat
{
  plain, // the file is the executable
  tar,
  zip // each member compressed on its own
};

// How the whole file is compressed around the format.
enum class Compression
{
  none,
  gzip
};

struct ArchiveKind
{
  ArchiveFormat format = ArchiveFormat::plain;
  Compression compression = Compression::none;

  friend bool operator==(const ArchiveKind&, const ArchiveKind&) = default;
};

struct ArchiveSuffix
{
  std::string_view suffix;
  ArchiveKind kind;
};

// The endings of file names that name a kind, tried in this order; the
// first that ends the name, with something before it, decides. Any other
// name is Plain without compression. Comparison is exact: "TOVAK.TAR.GZ" is
// Plain. (".tar.gz" alone is a hidden file ".tar", compressed: Plain with
// gzip.)
inline constexpr ArchiveSuffix k_archive_suffixes[] = {
  {".tar.gz", {ArchiveFormat::tar, Compression::gzip}},
  {".tgz", {ArchiveFormat::tar, Compression::gzip}},
  {".tar", {ArchiveFormat::tar, Compression::none}},
  {".zip", {ArchiveFormat::zip, Compression::none}},
  {".gz", {ArchiveFormat::plain, Compression::gzip}},
};

// The extension of file name `name`: the text after its last ".", none when
// there is no "." or the only one is the first character.
[[nodiscard]] std::optional<std::string_view> file_extension(std::string_view name);

// The kind of the file at `path`, from the last component's name. Never
// fails. Emits debug records under "tovak::updater::install": the extension,
// "Detected <suffix> archive" for a row whose format is an archive, and the
// kind's description.
[[nodiscard]] ArchiveKind detect_archive_kind(std::string_view path);

// The format's name, followed by the compression in parentheses if any:
// "Tar(gzip)", "Tar", "Zip", "Plain(gzip)", "Plain".
[[nodiscard]] std::string describe(const ArchiveKind& kind);

} // namespace updater
