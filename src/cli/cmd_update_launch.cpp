// SPDX-License-Identifier: MIT
//
// `update` in the statically linked executable: hands over to the update
// image it carries, which loads libcurl and libarchive.
#include "cli/cmd.hpp"

#include "updater/failure.hpp"
#include "updater/replace.hpp"
#include "updater/update_image.hpp"

#include <cstdio>
#include <string_view>

// The update image's bytes, placed in the executable by the build.
extern "C" const char tovak_update_image[];
extern "C" const char tovak_update_image_end[];

namespace cli::cmd {

int update()
{
  const auto exe = updater::current_exe();
  if (!exe) {
    return update_failed(updater::io_failure(exe.error()));
  }
  std::fflush(stdout);
  const std::string_view image(tovak_update_image,
                               static_cast<std::size_t>(tovak_update_image_end - tovak_update_image));
  char program[] = "tovak";
  char command[] = "update";
  char* const argv[] = {program, command, nullptr};
  const auto started = updater::image::exec(image, *exe, argv);
  return update_failed(updater::io_failure(started.error()));
}

} // namespace cli::cmd
