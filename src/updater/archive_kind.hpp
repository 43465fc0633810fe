// SPDX-License-Identifier: MIT
//
// The kind of a release file, told from its file name alone:
//
//   ends in   ".tar.gz"  ".tgz"  ".tar"  ".zip"       ".gz" (no ".tar")  other
//   kind      Tar+gzip   Tar+gzip Tar    Zip (member  Plain+gzip         Plain
//                                        compression)
//
// Comparison is exact: "TOVAK.TAR.GZ" is Plain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

enum class ArchiveFormat
{
  plain,
  tar,
  zip
};

struct ArchiveKind
{
  ArchiveFormat format = ArchiveFormat::plain;
  bool gzip = false;

  friend bool operator==(const ArchiveKind&, const ArchiveKind&) = default;
};

// The extension of file name `name`: the text after its last ".", none when
// there is no "." or the only one is the first character.
[[nodiscard]] std::optional<std::string_view> file_extension(std::string_view name);

// The kind of the file at `path`, from the last component's name. Never
// fails. Emits debug records under "tovak::updater::install".
[[nodiscard]] ArchiveKind detect_archive_kind(std::string_view path);

// "Tar(gzip)", "Tar", "Zip", "Plain(gzip)" or "Plain".
[[nodiscard]] std::string describe(const ArchiveKind& kind);

} // namespace updater
