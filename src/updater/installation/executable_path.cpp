// SPDX-License-Identifier: MIT
#include "updater/installation/executable_path.hpp"

#include "util/io.hpp"
#include "util/quote.hpp"

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include <unistd.h>

namespace updater {

util::Expected<std::string, std::string> current_exe()
{
  constexpr const char* k_link = "/proc/self/exe";
  std::string buffer(PATH_MAX, '\0');
  while (true) {
    // readlink() cuts a long path without an error and adds no null byte. A result that fills the
    // buffer may therefore be cut: with 4096 bytes, a length of 4096 doubles the buffer and reads
    // again, while 4095 is known to be whole.
    const ssize_t length = ::readlink(k_link, buffer.data(), buffer.size());
    if (length < 0) {
      return util::unexpected(
        fmt::format("cannot read {}: {}", util::quoted_os(k_link), util::io::os_error_text(errno)));
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // An executable deleted while it runs is reported as "<path> (deleted)":
  // there is nothing to replace, which is better said before the download.
  if (::access(buffer.c_str(), F_OK) != 0) {
    return util::unexpected(fmt::format("cannot find the running executable {}: {}", util::quoted_os(buffer),
                                        util::io::os_error_text(errno)));
  }
  return buffer;
}

std::string_view file_stem(std::string_view name)
{
  const std::size_t dot = name.rfind('.');
  // ".." is kept whole; cut at its last dot, it would become ".".
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return name;
  }
  // The result is a view into `name` and lives no longer than the text behind it.
  return name.substr(0, dot);
}

std::string parent_directory(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // For "/tovak" the slash is at 0, and the text before it would be an empty string instead of the
  // root.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace updater
