// SPDX-License-Identifier: MIT
#include "updater/update_image.hpp"

#include "logging/log.hpp"
#include "updater/replace.hpp"
#include "util/io.hpp"
#include "util/random_name.hpp"

#include <cerrno>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

extern char** environ;

namespace updater::image {
namespace {

constexpr const char* k_log_target = "tovak::updater";

util::Expected<void, std::string> exec_from_memory(std::string_view image, char* const argv[])
{
  util::io::Fd file(::memfd_create("tovak-update", MFD_CLOEXEC));
  if (!file) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  TRY(util::io::write_all(file.get(), image));
  ::fexecve(file.get(), argv, environ);
  return util::unexpected(util::io::os_error_text(errno));
}

util::Expected<void, std::string> exec_from_disk(std::string_view image,
                                                 const std::string& exe,
                                                 char* const argv[])
{
  TRY_ASSIGN(auto created,
             util::create_unique_file(parent_directory(exe), ".tovak.__update__", 0700));
  auto& [file, path] = created;
  auto written = util::io::write_all(file.get(), image);
  if (written) {
    written = file.close();
  }
  if (written && ::setenv(k_file_variable, path.c_str(), 1) == 0) {
    ::execve(path.c_str(), argv, environ);
    written = util::unexpected(util::io::os_error_text(errno));
  }
  ::unsetenv(k_file_variable);
  ::unlink(path.c_str());
  return written;
}

} // namespace

util::Expected<void, std::string> exec(std::string_view image,
                                       const std::string& exe,
                                       char* const argv[])
{
  if (::setenv(k_exe_variable, exe.c_str(), 1) != 0) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  const auto from_memory = exec_from_memory(image, argv);
  LOG_DEBUG(k_log_target, "Cannot start the update image from memory: {}", from_memory.error());
  auto from_disk = exec_from_disk(image, exe, argv);
  ::unsetenv(k_exe_variable);
  return from_disk;
}

bool adopt_handover()
{
  const char* const exe = std::getenv(k_exe_variable);
  if (exe == nullptr || *exe == '\0') {
    return false;
  }
  act_for_executable(exe);
  if (const char* const file = std::getenv(k_file_variable); file != nullptr && *file != '\0') {
    ::unlink(file);
  }
  ::unsetenv(k_exe_variable);
  ::unsetenv(k_file_variable);
  return true;
}

} // namespace updater::image
