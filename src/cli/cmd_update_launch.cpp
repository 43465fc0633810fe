// SPDX-License-Identifier: MIT
//
// `update` in the statically linked executable: hands over to the update
// image it carries, which loads libcurl and libarchive.
#include "cli/cmd.hpp"

#include "updater/failure.hpp"
#include "updater/handover/loader_check.hpp"
#include "updater/handover/update_image.hpp"
#include "updater/installation/executable_path.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The update image's bytes, placed in the executable by the build.
extern "C" const char tovak_update_image[];
extern "C" const char tovak_update_image_end[];

namespace cli::cmd {
namespace {

// Returns only on failure.
util::Expected<void, updater::UpdateFailure> hand_over()
{
  const std::string_view image(tovak_update_image,
                               static_cast<std::size_t>(tovak_update_image_end - tovak_update_image));
  // Without the GNU C library the image cannot start, and the dynamic
  // loader's absence would only show as exec()'s "No such file or
  // directory".
  TRY_MAP(updater::image::check_loader(image), updater::io_failure);
  TRY_ASSIGN_MAP(const std::string exe, updater::current_exe(), updater::io_failure);
  TRY_ASSIGN_MAP(const std::vector<std::string> arguments, updater::image::own_arguments(),
                 updater::io_failure);
  std::fflush(stdout);
  // The image runs as this very command line, for this executable.
  TRY_MAP(updater::image::exec(image, exe, arguments), updater::io_failure);
  return {};
}

} // namespace

int update()
{
  const auto handed_over = hand_over();
  return update_failed(handed_over ? updater::io_failure("the update image did not start")
                                   : handed_over.error());
}

} // namespace cli::cmd
