// SPDX-License-Identifier: MIT
#include "updater/installation/archive_kind.hpp"

#include "logging/log.hpp"
#include "util/quote.hpp"

namespace updater {
namespace {

constexpr std::string_view k_log_target = "tovak::updater::install";

std::string_view format_name(ArchiveFormat format)
{
  // Without a default case a compiler can warn about an enumerator that has no name here; the
  // return below serves values outside the enumeration.
  switch (format) {
    case ArchiveFormat::plain: return "Plain";
    case ArchiveFormat::tar: return "Tar";
    case ArchiveFormat::zip: return "Zip";
  }
  return "";
}

std::string_view compression_name(Compression compression)
{
  switch (compression) {
    case Compression::none: return "";
    case Compression::gzip: return "gzip";
  }
  return "";
}

} // namespace

std::optional<std::string_view> file_extension(std::string_view name)
{
  const std::size_t dot = name.rfind('.');
  // In ".." the last dot is at index 1, so the test for a leading dot misses it and the name is
  // compared on its own.
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return std::nullopt;
  }
  // A name that ends in a dot, such as "tovak.", has an empty extension, which differs from none.
  return name.substr(dot + 1);
}

ArchiveKind detect_archive_kind(std::string_view path)
{
  // Without a "/" rfind() gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  // Serves the log record alone; the table decides the kind.
  const auto extension = file_extension(name);
  LOG_DEBUG(k_log_target, "Detecting archive type using extension: {}",
            extension ? util::quoted_os(*extension) : std::string("(none)"));

  ArchiveKind kind;
  // The order matters: "tovak.tar.gz" also ends with ".gz", and stopping at the earlier ".tar.gz"
  // row makes it Tar(gzip) instead of Plain(gzip).
  for (const ArchiveSuffix& row : k_archive_suffixes) {
    // A suffix that is the whole name is a hidden file's name, not a suffix.
    if (name.size() > row.suffix.size() && name.ends_with(row.suffix)) {
      if (row.kind.format != ArchiveFormat::plain) {
        LOG_DEBUG(k_log_target, "Detected {} archive", row.suffix);
      }
      kind = row.kind;
      break;
    }
  }
  LOG_DEBUG(k_log_target, "Detected archive type: {}", describe(kind));
  return kind;
}

std::string describe(const ArchiveKind& kind)
{
  std::string text(format_name(kind.format));
  if (kind.compression != Compression::none) {
    text += '(';
    text += compression_name(kind.compression);
    text += ')';
  }
  return text;
}

} // namespace updater
