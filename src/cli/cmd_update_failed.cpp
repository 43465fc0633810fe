// SPDX-License-Identifier: MIT
#include "cli/cmd.hpp"

#include "logging/log.hpp"
#include "updater/failure.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace cli::cmd {

int update_failed(const updater::UpdateFailure& failure)
{
  const std::string rendering = failure.render();
  std::fflush(stdout);
  fmt::print(stderr, "更新失败: {}\n", rendering);
  LOG_DEBUG("tovak::cli::cmd", "Update error: {}", rendering);
  return k_exit_failure;
}

} // namespace cli::cmd
