// SPDX-License-Identifier: MIT
//
// The ignore file is append-only for tovak: it is read once, when a command
// starts, and afterwards only ever opened with O_APPEND, never rewritten or
// reordered, and never cut below the bytes it held. One append is a single
// buffer, optionally "\n" (the separator), then the new entries joined with
// "\n" and no final line break, handed to one write call (continued only if
// the system takes part of it), so that concurrent runs do not interleave
// inside a line; if the write fails part-way, what it wrote is cut off
// again. A file that tovak appended to thus ends with its last entry, and
// the next append starts with the separator.
#include "core/file_state.hpp"

#include "core/entry_line.hpp"

#include "util/io.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

bool EntryLines::contains(std::string_view line) const
{
  return !find_present({line}).empty();
}

std::unordered_set<std::string_view> EntryLines::find_present(
  const std::vector<std::string_view>& wanted) const
{
  // Only entry lines can be present. Their lengths sieve the text's lines,
  // so most of them are passed over without hashing.
  std::unordered_set<std::string_view> sought;
  std::uint64_t length_mask = 0;
  std::size_t longest = 0;
  for (const std::string_view candidate : wanted) {
    if (is_entry_line(candidate)) {
      sought.insert(candidate);
      length_mask |= std::uint64_t{1} << (candidate.size() % 64);
      longest = std::max(longest, candidate.size());
    }
  }
  std::unordered_set<std::string_view> present;
  if (sought.empty()) {
    return present;
  }
  util::text::for_each_line(m_text.view(), [&](std::string_view line) {
    if (line.size() > longest || ((length_mask >> (line.size() % 64)) & 1) == 0) {
      return;
    }
    const auto found = sought.find(line);
    if (found != sought.end()) {
      // The candidate's own view: the text's stays private.
      present.insert(*found);
    }
  });
  return present;
}

namespace {

// Cuts the last `count` bytes that `fd` appended off the file again, so that
// an append that failed part-way (disk full, file size limit) leaves the file
// as it was: a torn last line could ignore what nobody meant to ignore. Not
// when another writer has appended since, whose lines would go too.
void take_back(int fd, std::size_t count)
{
  if (count == 0) {
    return;
  }
  // In append mode the offset stands just past the last byte written here.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat status {};
  if (end < static_cast<off_t>(count) || ::fstat(fd, &status) != 0 || status.st_size != end) {
    return;
  }
  // Nothing more can be done if this fails; the write's error is reported.
  std::ignore = ::ftruncate(fd, end - static_cast<off_t>(count));
}

// Opens k_ignore_file for appending, creating it when there is nothing under
// its name; a descriptor, or -1 with errno set. A symbolic link that leads
// nowhere is not followed to create a file wherever it points: that fails
// with ENOENT.
int open_for_append()
{
  constexpr int k_flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  const int fd = ::open(k_ignore_file, k_flags);
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  // O_EXCL fails on any name that exists, a dangling link included.
  const int created = ::open(k_ignore_file, k_flags | O_CREAT | O_EXCL, 0666);
  if (created >= 0 || errno != EEXIST) {
    return created;
  }
  // Another process may have created the file in between; a dangling link
  // fails again with ENOENT.
  return ::open(k_ignore_file, k_flags);
}

} // namespace

util::Expected<EntryLines, std::string> read_existing_entries()
{
  struct stat status {};
  if (::stat(k_ignore_file, &status) != 0) {
    return EntryLines();
  }
  TRY_ASSIGN(auto contents, util::helper::read_file_contents(k_ignore_file));
  return EntryLines(std::move(contents));
}

util::Expected<void, std::string> append_entries(const std::vector<std::string_view>& entries,
                                                 Separator separator)
{
  // The size decides before the open, as the file stands then.
  const bool separate =
    separator == Separator::always || util::helper::get_file_size(k_ignore_file) > 0;
  std::size_t size = separate ? 1 : 0;
  for (const std::string_view entry : entries) {
    size += entry.size() + 1;
  }
  std::string buffer;
  buffer.reserve(size);
  if (separate) {
    buffer.push_back('\n');
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      buffer.push_back('\n');
    }
    buffer.append(entries[i]);
  }

  util::io::Fd fd(open_for_append());
  if (!fd) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  if (auto written = util::io::write_all_counted(fd.get(), buffer); !written) {
    take_back(fd.get(), written.error().written);
    return util::unexpected(std::move(written).error().text);
  }
  return fd.close();
}

} // namespace core
