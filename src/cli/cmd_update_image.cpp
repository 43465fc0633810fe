// SPDX-License-Identifier: MIT
//
// `update` run in this process: the build that loads libcurl and libarchive
// itself (the update image, and builds that are not statically linked).
#include "cli/cmd.hpp"

#include "build_info.hpp"
#include "updater/updater.hpp"

namespace cli::cmd {

int update()
{
  const auto updater = updater::Updater::create(build_info::k_release_owner, "tovak", "tovak");
  const auto updated = updater.update();
  if (!updated) {
    return update_failed(updated.error());
  }
  return k_exit_success;
}

} // namespace cli::cmd
