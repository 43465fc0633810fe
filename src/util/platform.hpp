// SPDX-License-Identifier: MIT
//
// What differs between the systems tovak is built for, in one place: this
// header, and one implementation per system, which the build chooses
// (platform_posix.cpp on Linux, platform_windows.cpp on Windows). The rest
// of the code that both build calls these and uses of each system only what
// the C library of both offers (descriptors that read, lseek, ftruncate and
// close take; fstat, stat, unlink). `update`, which Windows leaves out, is
// POSIX's.
//
// Text is UTF-8 everywhere: arguments, the environment, paths and output,
// whatever a Windows code page says. Errors are errno values, whose texts
// error_message() gives, so that a failure reads alike on both systems
// ("Permission denied (os error 13)").
#pragma once

#include "util/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util::platform {

// --- The process -------------------------------------------------------------

// The program's arguments, its name first, in UTF-8: `argv` as it is on
// POSIX; on Windows the system's UTF-16 command line (GetCommandLineW), split
// as the C runtime splits it for `argv`, whatever the console's code page.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);

// The characters that end a directory's name in a path ("/"; on Windows
// "\\" too), and the suffix of an executable's file name ("", ".exe"),
// which a program's name leaves out.
[[nodiscard]] std::string_view path_separators();
[[nodiscard]] std::string_view executable_suffix();

// The value of the environment variable `name` in UTF-8, or nothing when it
// is not set. Valid until the program ends.
[[nodiscard]] std::optional<std::string_view> environment(const char* name);

// Makes sure that descriptors 0, 1 and 2 are open (see
// util::io::open_standard_descriptors), and on Windows that they pass bytes
// unchanged (binary mode): what tovak writes to a file or a pipe is the same
// bytes on every system. Failure: the errno of a failed open.
[[nodiscard]] Expected<void, int> prepare_standard_descriptors();

// Under a file size limit (ulimit -f), a write past it fails with EFBIG
// instead of SIGXFSZ ending the process. Windows has neither.
void ignore_file_size_signal();

// --- Output and texts --------------------------------------------------------

// Writes some or all of `data` to `fd` in one call; returns how many bytes
// it took, or -1 with errno set. On Windows a console takes the text as
// characters (WriteConsoleW), the whole of it, so that it shows whatever
// the console's code page; a file or a pipe takes the bytes as they are.
[[nodiscard]] std::ptrdiff_t write_some(int fd, std::string_view data);

// Whether `fd` is a terminal that shows ECMA-48 styles: on Windows a
// console, whose virtual-terminal processing this switches on for output.
[[nodiscard]] bool is_terminal(int fd);

// The system's message for `errnum`, e.g. "Permission denied".
[[nodiscard]] std::string error_message(int errnum);

// `time` as a calendar time in UTC.
[[nodiscard]] std::tm utc_time(std::time_t time);

// --- Files -------------------------------------------------------------------

enum class Open {
  read,       // for reading
  append,     // for appending to the file that is there
  append_new, // for appending to a new file, which it creates
};

// Opens the file at `path` as `how` says, in binary mode, not inherited by
// child processes, without waiting for the other end of a FIFO or making a
// terminal the controlling one. A new file gets the permission bits 0666
// less the umask, and is never made through a symbolic link that leads
// nowhere (that fails with ENOENT); one whose name exists fails with
// EEXIST. On Windows a file opened here can be removed while open, as on
// POSIX, and a directory fails with EISDIR. Returns the descriptor, or -1
// with errno set.
[[nodiscard]] int open_file(const char* path, Open how);

// Whether the file open as `fd` is the one that `path` names now (the
// same device and file number).
[[nodiscard]] bool same_file(int fd, const char* path);

enum class Lock {
  taken,       // this descriptor holds the file's lock now
  busy,        // another process holds it
  unsupported, // the file system has no locks
};

// Tries once to take the exclusive lock of the file open as `fd`, which
// only other such locks respect (on POSIX flock; on Windows LockFileEx of a
// byte far past any content, so that reading and writing are not blocked),
// released when the descriptor closes.
[[nodiscard]] Lock try_lock(int fd);

// Memory of `size` bytes for a large buffer, straight from the system, or
// nullptr with errno set; given back with release_pages.
[[nodiscard]] void* map_pages(std::size_t size);
void release_pages(void* pages, std::size_t size);
// Advice that the `size` bytes at `pages` (within map_pages' memory) be
// kept in huge pages, where the system has them.
void advise_huge_pages(void* pages, std::size_t size);

} // namespace util::platform
