// SPDX-License-Identifier: MIT
#include "cli/cmd.hpp"

#include "build_info.hpp"
#include "logging/log.hpp"
#include "updater/updater.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace cli::cmd {

int update()
{
  const auto updater = updater::Updater::create(build_info::k_release_owner, "tovak", "tovak");
  const auto updated = updater.update();
  if (!updated) {
    const std::string rendering = updated.error().render();
    // Whatever the procedure printed on standard output comes first.
    std::fflush(stdout);
    fmt::print(stderr, "更新失败: {}\n", rendering);
    LOG_DEBUG("tovak::cli::cmd", "Update error: {}", rendering);
    return k_exit_failure;
  }
  return k_exit_success;
}

} // namespace cli::cmd
