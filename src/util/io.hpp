// SPDX-License-Identifier: MIT
//
// Thin, value-returning wrappers over the POSIX calls the program uses.
#pragma once

#include "util/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace util::io {

// The text of an operating-system error: the system's message for `errnum`,
// " (os error ", the number and ")", e.g. "Permission denied (os error 13)".
[[nodiscard]] std::string os_error_text(int errnum);

// The system's message for `errnum` alone, e.g. "Permission denied".
[[nodiscard]] std::string system_message(int errnum);

// Writes all of `data` to `fd` in as few write calls as the system allows:
// interrupted writes are repeated, short writes continued; a write that
// accepts no bytes fails with "failed to write whole buffer".
[[nodiscard]] Expected<void, std::string> write_all(int fd, std::string_view data);

// A write_all that stopped early: the error text, and how many bytes of the
// data the system had taken before.
struct PartialWrite
{
  std::string text;
  std::size_t written = 0;
  // The errno of the failed write; 0 when the system took no bytes and
  // reported no error.
  int errnum = 0;
};

// write_all, telling on failure how far it got.
[[nodiscard]] Expected<void, PartialWrite> write_all_counted(int fd, std::string_view data);

// Reads `fd` to its end, or until it has read more than `limit` bytes:
// what it read, at most `limit` + 1 bytes, so that a result longer than
// `limit` tells a file past it. Room for `expected` bytes (and one more) is
// made first, for a file of known size. Interrupted reads are repeated.
// Failure: the errno of a failed read.
[[nodiscard]] Expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t expected = 0);

// Makes sure that descriptors 0, 1 and 2 are open, so that no file opened
// later becomes a standard stream: where one is closed, /dev/null is opened
// in its place in the other direction (standard input for writing, standard
// output and error for reading), so that using the stream still fails as on
// a closed descriptor. Costs one call per descriptor when all are open.
// Failure: the operating system's text of a failed open.
[[nodiscard]] Expected<void, std::string> open_standard_descriptors();

// An open file descriptor, closed on destruction.
class Fd
{
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();

  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
  int release();
  // Closes now; the error text of a failed close, if any.
  Expected<void, std::string> close();

private:
  int m_fd = -1;
};

} // namespace util::io
