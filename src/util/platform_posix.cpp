// SPDX-License-Identifier: MIT
//
// util/platform.hpp on Linux and other POSIX systems: the system calls
// themselves.
#include "util/platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util::platform {

std::vector<std::string> arguments(int argc, char** argv)
{
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    result.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  return result;
}

std::string_view path_separators()
{
  return "/";
}

std::string_view executable_suffix()
{
  return "";
}

std::optional<std::string_view> environment(const char* name)
{
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string_view(value);
}

Expected<void, int> prepare_standard_descriptors()
{
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // Not closed on exec: the update image runs with the same streams. The
    // lower descriptors are open, so the lowest free one is `fd`.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd) {
      const int error = opened < 0 ? errno : EBADF;
      if (opened >= 0) {
        ::close(opened);
      }
      return unexpected(error);
    }
  }
  return {};
}

void ignore_file_size_signal()
{
  std::signal(SIGXFSZ, SIG_IGN);
}

std::ptrdiff_t write_some(int fd, std::string_view data)
{
  return ::write(fd, data.data(), data.size());
}

bool is_terminal(int fd)
{
  return ::isatty(fd) == 1;
}

std::string error_message(int errnum)
{
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling buffer.
  return strerror_r(errnum, buffer, sizeof(buffer));
}

std::tm utc_time(std::time_t time)
{
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  return utc;
}

int open_file(const char* path, Open how)
{
  constexpr int k_private = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (how) {
  case Open::read: return ::open(path, O_RDONLY | k_private);
  case Open::append: return ::open(path, O_WRONLY | O_APPEND | k_private);
  // O_EXCL fails on any name that exists, a dangling link included.
  case Open::append_new:
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | k_private, 0666);
  }
  errno = EINVAL;
  return -1;
}

bool same_file(int fd, const char* path)
{
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && named.st_dev == held.st_dev
         && named.st_ino == held.st_ino;
}

Lock try_lock(int fd)
{
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    return errno == EWOULDBLOCK ? Lock::busy : Lock::unsupported;
  }
  return Lock::taken;
}

void* map_pages(std::size_t size)
{
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void release_pages(void* pages, std::size_t size)
{
  ::munmap(pages, size);
}

void advise_huge_pages(void* pages, std::size_t size)
{
  ::madvise(pages, size, MADV_HUGEPAGE); // advice only
}

} // namespace util::platform
