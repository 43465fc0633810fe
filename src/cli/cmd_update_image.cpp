// SPDX-License-Identifier: MIT
//
// `update` run in this process: the build that loads libcurl and libarchive
// itself (the update image, and builds that are not statically linked).
#include "cli/cmd_update_image.hpp"

#include "build_info.hpp"
#include "cli/cmd.hpp"
#include "updater/failure.hpp"
#include "updater/installation/executable_path.hpp"
#include "updater/updater.hpp"

#include <string_view>

namespace cli::cmd {

namespace {

// Where tovak's releases are published (under build_info::k_release_owner),
// and the name of the executable inside a release file.
constexpr std::string_view k_release_repository = "tovak";
constexpr std::string_view k_binary_name = "tovak";

} // namespace

int update_executable(const std::string& executable)
{
  const auto updater =
    updater::Updater::create(build_info::k_release_owner, k_release_repository, k_binary_name);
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
