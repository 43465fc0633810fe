// SPDX-License-Identifier: MIT
//
// `update` run in this process, for a given executable: what the update
// image runs for the executable that started it, and what `update` runs in
// builds that carry no image.
#pragma once

#include <string>

namespace cli::cmd {

// Updates the executable at `executable` (see cli::cmd::update) and returns
// the exit status.
[[nodiscard]] int update_executable(const std::string& executable);

} // namespace cli::cmd
