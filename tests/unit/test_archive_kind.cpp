// SPDX-License-Identifier: MIT
#include "updater/installation/archive_kind.hpp"

#include <gtest/gtest.h>

#include <utility>

using updater::ArchiveFormat;
using updater::ArchiveKind;
using updater::Compression;

// The paths need not exist: a kind follows from the last path component, with upper and lower case
// kept apart. An outer ".gz" gives the compression, and what is left of the name then decides the
// format.
TEST(ArchiveKind, ToldByTheFileNameAlone)
{
  const ArchiveKind tar_gz{ArchiveFormat::tar, Compression::gzip};
  const ArchiveKind tar{ArchiveFormat::tar, Compression::none};
  const ArchiveKind zip{ArchiveFormat::zip, Compression::none};
  const ArchiveKind plain_gz{ArchiveFormat::plain, Compression::gzip};
  const ArchiveKind plain{ArchiveFormat::plain, Compression::none};
  // A ".gz" is taken off once. "tovak.tar.gz.gz" leaves "tovak.tar.gz", whose extension is not
  // ".tar", so it is a plain file under gzip. Extensions that are not recognised, such as ".bz2",
  // leave the whole file plain, even with ".tar" before them.
  const std::pair<const char*, ArchiveKind> cases[] = {
    {"tovak-x86_64-unknown-linux-gnu.tar.gz", tar_gz},
    {"/tmp/.tmpAbC123/tovak-x86_64-unknown-linux-gnu.tar.gz", tar_gz},
    {"tovak.tgz", tar_gz},
    {"tovak.tar", tar},
    {"tovak.zip", zip},
    {"tovak-x86_64-unknown-linux-gnu.gz", plain_gz},
    {"tovak.tar.gz.gz", plain_gz},
    {"tovak", plain},
    {"tovak-x86_64-unknown-linux-gnu", plain},
    {"TOVAK.TAR.GZ", plain},
    {"tovak.Zip", plain},
    {"tovak.tar.bz2", plain},
    {"tovak.tar.xz", plain},
    {".hidden", plain},
    {".gz", plain},           // a name, not an extension
    {".tar.gz", plain_gz},    // ".tar" is a name again
    {"x.tar.gz/", plain},     // the last component is empty
    {"dir.zip/tovak", plain}, // only the last component counts
    {"tovak.", plain},
  };
  for (const auto& [path, kind] : cases) {
    EXPECT_EQ(updater::detect_archive_kind(path), kind)
      << path << " -> " << updater::describe(kind);
  }
}

// The compression stands in parentheses after the format and is left out when there is none.
TEST(ArchiveKind, Descriptions)
{
  EXPECT_EQ(updater::describe({ArchiveFormat::tar, Compression::gzip}), "Tar(gzip)");
  EXPECT_EQ(updater::describe({ArchiveFormat::tar, Compression::none}), "Tar");
  EXPECT_EQ(updater::describe({ArchiveFormat::zip, Compression::none}), "Zip");
  EXPECT_EQ(updater::describe({ArchiveFormat::plain, Compression::gzip}), "Plain(gzip)");
  EXPECT_EQ(updater::describe({ArchiveFormat::plain, Compression::none}), "Plain");
}
