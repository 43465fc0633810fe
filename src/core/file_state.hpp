// SPDX-License-Identifier: MIT
//
// The ignore file on disk: the entry lines it holds when a command starts,
// and the one way tovak changes it, appending. Lines end at "\n", a "\r"
// directly before it belonging to the line break; which of them are entry
// lines, see entry_line.hpp.
#pragma once

#include "core/entry_line.hpp"

#include "util/expected.hpp"
#include "util/file_contents.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The ignore file, relative to the current directory.
inline constexpr const char* k_ignore_file = ".gitignore";

// The entry lines of one text, which the object keeps. Nothing is indexed up
// front: a query scans the text once, so a file of 200,000 lines costs one
// pass per command rather than a hash table of all its lines.
class EntryLines
{
public:
  EntryLines() = default;
  explicit EntryLines(util::helper::FileContents text) : m_text(std::move(text)) {}

  // The lines among `wanted` that occur as entry lines of the text (exact
  // bytes; views of `wanted`), each with the offset of its last occurrence;
  // one scan for all of them.
  [[nodiscard]] HeldLines find_present(const std::vector<std::string_view>& wanted) const;

  [[nodiscard]] std::string_view text() const { return m_text.view(); }

private:
  util::helper::FileContents m_text;
};

// The entry lines of k_ignore_file in the current directory. None when its
// status cannot be queried (absent, a dangling link, a directory on the way
// not searchable). The error text when it is there but cannot be read or is
// not UTF-8; the command decides how to report it.
[[nodiscard]] util::Expected<EntryLines, std::string> read_existing_entries();

enum class Separator {
  always,       // "\n" before the entries in any case
  unless_empty, // "\n" before the entries only when the file is not empty
};

// Called once when an append has waited about a second for another
// process's lock on k_ignore_file, so that the user learns why nothing
// happens.
using LockNotice = void (*)();

// Appends `entries` in the given order to k_ignore_file, joined with "\n",
// with no line break after the last, as one buffer: a single write where
// the system takes it whole. The separator is decided from the size the
// file has when the append holds its lock. The file is created with mode
// 0666 (less the umask) if absent, but not through a symbolic link that
// leads nowhere, and never truncated below its old size; anything but a
// regular file fails with util::helper::k_not_a_regular_file. The error is
// the text of the failed open, write or close; after a failed write the file
// is cut back to its old bytes, unless another process appended meanwhile,
// and removed if this append created it. While another process holds the
// file locked, the append waits for it five seconds at most (calling
// `on_wait`, if any, after the first), then fails with nothing written.
[[nodiscard]] util::Expected<void, std::string> append_entries(
  const std::vector<std::string_view>& entries, Separator separator, LockNotice on_wait = nullptr);

} // namespace core
