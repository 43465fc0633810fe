// SPDX-License-Identifier: MIT
//
// The ignore file is append-only for tovak: it is read once, when a command
// starts, and afterwards only ever opened with O_APPEND, never rewritten or
// reordered, and never cut below the bytes it held. One append is a single
// buffer, optionally "\n" (the separator), then the new entries joined with
// "\n" and no final line break, handed to one write call (continued only if
// the system takes part of it), so that concurrent runs do not interleave
// inside a line; if the write fails part-way, what it wrote is cut off
// again, and a file the run created is removed. A file that tovak appended
// to thus ends with its last entry, and the next append starts with the
// separator.
//
// An append holds an exclusive lock on the file from opening to closing
// and takes the size that decides the separator under it: two runs at once
// would otherwise both see an empty file and the second one's first entry
// would continue the first one's last line. It waits for the lock a few
// seconds at most: a process that keeps the file locked (an editor, a stuck
// script) makes the append fail instead of hanging. Only regular files are
// written.
#include "core/file_state.hpp"

#include "core/entry_line.hpp"

#include "util/io.hpp"
#include "util/platform.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace core {

HeldLines EntryLines::find_present(const std::vector<std::string_view>& wanted) const
{
  // Only entry lines can be held, and a line of the text is hashed only if a
  // sought line has its first byte and its length (modulo 64): most lines
  // of a large file are passed over at a glance.
  std::unordered_set<std::string_view> sought;
  std::array<std::uint64_t, 256> lengths_by_first_byte{};
  std::size_t longest = 0;
  for (const std::string_view candidate : wanted) {
    if (is_entry_line(candidate)) {
      sought.insert(candidate);
      lengths_by_first_byte[static_cast<unsigned char>(candidate.front())] |=
        std::uint64_t{1} << (candidate.size() % 64);
      longest = std::max(longest, candidate.size());
    }
  }
  HeldLines held;
  if (sought.empty()) {
    return held;
  }
  const std::string_view text = m_text.view();
  util::text::for_each_line(text, [&](std::string_view line) {
    if (line.empty() || line.size() > longest ||
        ((lengths_by_first_byte[static_cast<unsigned char>(line.front())] >> (line.size() % 64)) & 1) == 0) {
      return;
    }
    const auto found = sought.find(line);
    if (found != sought.end()) {
      // The candidate's own view: the text's stays private. A later
      // occurrence replaces an earlier one.
      held[*found] = static_cast<std::size_t>(line.data() - text.data());
    }
  });
  return held;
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

// The ignore file opened for one append, locked against other appends.
struct LockedFile
{
  util::io::Fd fd;
  bool created = false; // this run created the file
  off_t size = 0;       // its size under the lock
};

// The error of a failed open, where ENXIO can only mean a FIFO without a
// reader, a socket or a device without a driver: no regular file.
std::string open_error_text(int errnum)
{
  if (errnum == ENXIO) {
    return std::string(util::helper::k_not_a_regular_file);
  }
  return util::io::os_error_text(errnum);
}

// Opens k_ignore_file for appending, creating it when there is nothing under
// its name. A symbolic link that leads nowhere is not followed to create a
// file wherever it points: that fails with ENOENT. A FIFO does not wait for
// a reader.
util::Expected<LockedFile, std::string> open_for_append()
{
  using util::platform::Open;
  LockedFile file;
  file.fd = util::io::Fd(util::platform::open_file(k_ignore_file, Open::append));
  if (!file.fd && errno == ENOENT) {
    file.fd = util::io::Fd(util::platform::open_file(k_ignore_file, Open::append_new));
    file.created = static_cast<bool>(file.fd);
    if (!file.fd && errno == EEXIST) {
      // Another process created the file in between; a dangling link fails
      // again with ENOENT.
      file.fd = util::io::Fd(util::platform::open_file(k_ignore_file, Open::append));
    }
  }
  if (!file.fd) {
    return util::unexpected(open_error_text(errno));
  }
  return file;
}

using Clock = std::chrono::steady_clock;

// How long an append waits for another process's lock in all, how long
// before it says that it waits, and how often it tries meanwhile.
constexpr std::chrono::milliseconds k_lock_patience{5000};
constexpr std::chrono::milliseconds k_lock_notice_after{1000};
constexpr std::chrono::milliseconds k_lock_poll{20};

constexpr std::string_view k_lock_timed_out =
  "another process holds its lock (gave up after 5 seconds)";

// Takes the exclusive lock on `fd`, trying until `deadline`; `on_wait` is
// called once when the wait passes k_lock_notice_after from `start`.
util::Expected<void, std::string> lock_until(int fd, Clock::time_point start, Clock::time_point deadline,
                                             LockNotice on_wait, bool& noticed)
{
  while (true) {
    const util::platform::Lock lock = util::platform::try_lock(fd);
    if (lock != util::platform::Lock::busy) {
      // A file system without locks still takes the append, unordered as
      // before.
      return {};
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return util::unexpected(std::string(k_lock_timed_out));
    }
    if (!noticed && now - start >= k_lock_notice_after) {
      noticed = true;
      if (on_wait != nullptr) {
        on_wait();
      }
    }
    std::this_thread::sleep_for(k_lock_poll);
  }
}

// Removes the file that this run created, still empty, when its append
// failed: a failed command leaves no file that was not there.
void remove_if_created(const LockedFile& file)
{
  struct stat status {};
  if (file.created && ::fstat(file.fd.get(), &status) == 0 && status.st_size == 0) {
    std::ignore = ::unlink(k_ignore_file);
  }
}

// Opens k_ignore_file for appending and locks it exclusively: other runs
// append in turn, each seeing the size that the one before it left.
util::Expected<LockedFile, std::string> open_locked(LockNotice on_wait)
{
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + k_lock_patience;
  bool noticed = false;
  while (true) {
    TRY_ASSIGN(LockedFile file, open_for_append());
    // What is no regular file is refused before it could keep the lock
    // waiting.
    struct stat held {};
    if (::fstat(file.fd.get(), &held) != 0) {
      return util::unexpected(util::io::os_error_text(errno));
    }
    if (!S_ISREG(held.st_mode)) {
      return util::unexpected(std::string(util::helper::k_not_a_regular_file));
    }
    if (auto locked = lock_until(file.fd.get(), start, deadline, on_wait, noticed); !locked) {
      remove_if_created(file);
      return util::unexpected(std::move(locked).error());
    }
    if (::fstat(file.fd.get(), &held) != 0) {
      return util::unexpected(util::io::os_error_text(errno));
    }
    // While this run waited, a run that had created the file and failed to
    // append may have removed it: then the name is opened anew.
    if (util::platform::same_file(file.fd.get(), k_ignore_file)) {
      file.size = held.st_size;
      return file;
    }
  }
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
                                                 Separator separator,
                                                 LockNotice on_wait)
{
  // The separator comes first; whether it is written is decided under the
  // lock, from the file's size then.
  std::size_t size = 1;
  for (const std::string_view entry : entries) {
    size += entry.size() + 1;
  }
  std::string buffer;
  buffer.reserve(size);
  buffer.push_back('\n');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      buffer.push_back('\n');
    }
    buffer.append(entries[i]);
  }

  TRY_ASSIGN(LockedFile file, open_locked(on_wait));
  const bool separate = separator == Separator::always || file.size > 0;
  const std::string_view append = std::string_view(buffer).substr(separate ? 0 : 1);
  if (auto written = util::io::write_all_counted(file.fd.get(), append); !written) {
    take_back(file.fd.get(), written.error().written);
    remove_if_created(file);
    return util::unexpected(std::move(written).error().text);
  }
  // Closing releases the lock.
  return file.fd.close();
}

} // namespace core
