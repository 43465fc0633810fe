// SPDX-License-Identifier: MIT
#include "updater/handover/update_image.hpp"

#include "updater/handover/image_start.hpp"
#include "updater/handover/loader_check.hpp"
#include "util/file_copy.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

namespace updater::image {
namespace {

// The argument vector execve() takes: pointers into `arguments`, then null.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments)
{
  // The pointers borrow the strings' own memory, so the vector holds good only while `arguments`
  // is neither changed nor destroyed. exec() keeps both until the image has started.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    // execve() declares its arguments without const but does not write to them, so the cast is
    // enough and no copy is needed.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

} // namespace

util::Expected<std::vector<std::string>, std::string> own_arguments()
{
  static constexpr const char* k_command_line = "/proc/self/cmdline";
  const auto cannot_read = [](std::string_view why) {
    return fmt::format("cannot read {}: {}", util::quoted_os(k_command_line), why);
  };
  const util::io::Fd file(::open(k_command_line, O_RDONLY | O_CLOEXEC));
  if (!file) {
    return util::unexpected(cannot_read(util::io::os_error_text(errno)));
  }
  std::string text;
  // A piece can end in the middle of an argument, so the text is gathered whole before it is
  // split.
  TRY_MAP(util::read_pieces(file.get(),
                            [&text](std::string_view piece) -> util::Expected<void, std::string> {
                              text.append(piece);
                              return {};
                            }),
          cannot_read);
  // exec() needs at least one argument, so an empty command line ends here as a failure.
  if (text.empty()) {
    return util::unexpected(std::string("the process has no command line"));
  }
  // Each argument ends in a null byte.
  std::string_view terminated(text);
  // Just one null byte goes: in "tovak\0update\0\0" the second last one stays, as the separator
  // before an empty last argument.
  if (terminated.ends_with('\0')) {
    terminated.remove_suffix(1);
  }
  std::vector<std::string> arguments;
  for (const std::string_view argument : util::text::split(terminated, '\0')) {
    arguments.emplace_back(argument);
  }
  return arguments;
}

util::Expected<void, std::string> exec(std::string_view image,
                                       const std::string& exe,
                                       const std::vector<std::string>& arguments)
{
  const std::vector<char*> argv = argument_vector(arguments);
  // Only what this hand-over sets reaches the image, never a value that
  // this process inherited.
  ::unsetenv(k_file_variable);
  ::unsetenv(k_probe_variable);
  // The final 1 overwrites an inherited value, so adopt_handover() in the image reads this `exe`.
  if (::setenv(k_exe_variable, exe.c_str(), 1) != 0) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  // A leftover of a launcher that was killed (see image_start.hpp).
  remove_old_leftovers(exe);
  auto started = start_image(image, exe, argv.data());
  ::unsetenv(k_exe_variable);
  // A successful start replaces this process, so getting here means failure, and the error is read
  // without a test.
  const NotStarted& not_started = started.error();
  if (not_started.cannot_run) {
    return util::unexpected(
      needs_glibc(fmt::format("the update image cannot start on this system ({})", not_started.text)));
  }
  return util::unexpected(not_started.text);
}

std::optional<std::string> adopt_handover()
{
  const char* const exe = std::getenv(k_exe_variable);
  if (exe == nullptr || *exe == '\0') {
    return std::nullopt;
  }
  // Copied before unsetenv() below, which may invalidate the pointer that getenv() returned.
  std::string path(exe);
  // Needs the path just read, to judge whether the file is one made for that executable. The
  // result of unlink() is ignored, so a file that stays behind does not stop the update.
  if (const char* const file = std::getenv(k_file_variable);
      file != nullptr && is_handed_over_file(file, path)) {
    ::unlink(file);
  }
  ::unsetenv(k_exe_variable);
  ::unsetenv(k_file_variable);
  return path;
}

} // namespace updater::image
