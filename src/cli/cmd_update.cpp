// SPDX-License-Identifier: MIT
// Placeholder until the updater lands.
#include "cli/cmd.hpp"

namespace cli::cmd {

int update() { return k_exit_success; }

} // namespace cli::cmd
