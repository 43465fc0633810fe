// SPDX-License-Identifier: MIT
// Placeholder until the catalogue commands land.
#include "cli/cmd.hpp"

#include "build_info.hpp"

#include <fmt/format.h>

namespace cli::cmd {

int version()
{
  fmt::print("tovak {}-{}\n", build_info::k_version, build_info::k_commit);
  return k_exit_success;
}

} // namespace cli::cmd
