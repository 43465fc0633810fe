// SPDX-License-Identifier: MIT
//
// `update` run in this process: the build that loads libcurl and libarchive
// itself (the update image, and builds that are not statically linked).
#include "cli/cmd_update_image.hpp"

#include "build_info.hpp"
#include "cli/cmd.hpp"
#include "updater/failure.hpp"
#include "updater/replace.hpp"
#include "updater/updater.hpp"

namespace cli::cmd {

int update_executable(const std::string& executable)
{
  const auto updater = updater::Updater::create(build_info::k_release_owner, "tovak", "tovak");
  const auto updated = updater.update(executable);
  if (!updated) {
    return update_failed(updated.error());
  }
  return k_exit_success;
}

int update()
{
  const auto exe = updater::current_exe();
  if (!exe) {
    return update_failed(updater::io_failure(exe.error()));
  }
  return update_executable(*exe);
}

} // namespace cli::cmd
