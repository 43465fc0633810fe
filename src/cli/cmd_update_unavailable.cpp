// SPDX-License-Identifier: MIT
//
// `update` in the builds that cannot replace themselves yet (Windows): one
// line that says so and where the new release is, and the failure status.
#include "cli/cmd.hpp"

#include "build_info.hpp"
#include "updater/failure.hpp"

#include <fmt/format.h>

namespace cli::cmd {

int update()
{
  return update_failed(updater::UpdateFailure{
    updater::FailureKind::update,
    fmt::format("this build cannot update itself yet; get the new release from "
                "https://github.com/{}/tovak/releases/latest, or run `npm update -g tovak` if npm installed it",
                build_info::k_release_owner)});
}

} // namespace cli::cmd
