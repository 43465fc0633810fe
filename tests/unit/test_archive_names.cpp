// SPDX-License-Identifier: MIT
#include "updater/archive_kind.hpp"
#include "updater/path_template.hpp"
#include "updater/replace.hpp"

#include <gtest/gtest.h>

using updater::ArchiveFormat;
using updater::ArchiveKind;
using updater::Compression;

// A placeholder is the key between double braces, with optional white space around it.
// Placeholders for other keys stay as they are, so a template with several keys is filled by one
// call for each.
TEST(PathTemplate, ReplacesEveryPlaceholderForTheKey)
{
  struct Case
  {
    const char* path_template;
    const char* key;
    const char* value;
    const char* filled;
  };
  // The key has to match as a whole, so "{{binary}}" is no placeholder for "bin". In "{{{bin}}}"
  // the match starts at the second brace, which leaves one brace on either side of the value.
  // White space inside the key prevents a match.
  const Case cases[] = {
    {"tovak", "bin", "tovak", "tovak"},
    {"{{bin}}", "bin", "tovak", "tovak"},
    {"{{version}}/{{ bin }}", "bin", "tovak", "{{version}}/tovak"},
    {"{{version}}/{{ bin }}", "version", "0.0.9", "0.0.9/{{ bin }}"},
    {"{{ \t\n\v\f\rbin\r\n }}", "bin", "x", "x"},
    {"{{bin}}-{{bin}}", "bin", "t", "t-t"},
    {"{{{bin}}}", "bin", "t", "{t}"},
    {"{{bin}", "bin", "t", "{{bin}"},
    {"{bin}", "bin", "t", "{bin}"},
    {"{{binary}}", "bin", "t", "{{binary}}"},
    {"{{ b in }}", "bin", "t", "{{ b in }}"},
    {"{{target}}", "target", "$1\\0", "$1\\0"}, // inserted literally
    {"", "bin", "t", ""},
  };
  for (const auto& [path_template, key, value, filled] : cases) {
    EXPECT_EQ(updater::fill_path_template(path_template, key, value), filled) << path_template;
  }
}

// Detection needs nothing but the text of the path, so no archive is created here.
TEST(ArchiveKind, ToldByTheFileNameAlone)
{
  const ArchiveKind tar_gz{ArchiveFormat::tar, Compression::gzip};
  const ArchiveKind tar{ArchiveFormat::tar, Compression::none};
  const ArchiveKind zip{ArchiveFormat::zip, Compression::none};
  const ArchiveKind plain_gz{ArchiveFormat::plain, Compression::gzip};
  const ArchiveKind plain{ArchiveFormat::plain, Compression::none};
  // Rows with a directory part guard against reading an extension from a folder name, and rows
  // with a leading dot against taking the whole name for an extension.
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

// These strings are compared exactly, including the capital letter of the format and the
// lower-case compression.
TEST(ArchiveKind, Descriptions)
{
  EXPECT_EQ(updater::describe({ArchiveFormat::tar, Compression::gzip}), "Tar(gzip)");
  EXPECT_EQ(updater::describe({ArchiveFormat::tar, Compression::none}), "Tar");
  EXPECT_EQ(updater::describe({ArchiveFormat::zip, Compression::none}), "Zip");
  EXPECT_EQ(updater::describe({ArchiveFormat::plain, Compression::gzip}), "Plain(gzip)");
  EXPECT_EQ(updater::describe({ArchiveFormat::plain, Compression::none}), "Plain");
}

// The stem ends before the last dot, unless that dot is the first character: "a.tar.gz" loses just
// ".gz", and ".hidden" stays whole. The name ".." is kept as well, though its last dot is not the
// first character.
TEST(Replacement, TemporaryNamesUseTheFileStem)
{
  const std::pair<const char*, const char*> cases[] = {
    {"tovak", "tovak"},       {"tovak.exe", "tovak"}, {"a.tar.gz", "a.tar"}, {".hidden", ".hidden"},
    {".tovak.old", ".tovak"}, {"tovak.", "tovak"},    {"..", ".."},
  };
  for (const auto& [name, stem] : cases) {
    EXPECT_EQ(updater::file_stem(name), stem) << name;
  }
}

// A bare file name gives "." and not an empty string, so the result names a directory in each row.
// A file directly below the root keeps "/", and a relative path stays relative.
TEST(Replacement, TemporaryFilesGoBesideTheExecutable)
{
  const std::pair<const char*, const char*> cases[] = {
    {"/usr/local/bin/tovak", "/usr/local/bin"}, {"/tovak", "/"}, {"tovak", "."}, {"bin/tovak", "bin"},
  };
  for (const auto& [path, directory] : cases) {
    EXPECT_EQ(updater::parent_directory(path), directory) << path;
  }
}
