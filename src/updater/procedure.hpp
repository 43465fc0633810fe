// SPDX-License-Identifier: MIT
//
// The update procedure: look up the releases, choose one and its file for
// the build, ask the user, download, extract and replace the executable.
// UpdateOutcome and perform_update are named as in tovak's design, and the
// names are kept on purpose (see ARCHITECTURE.md).
#pragma once

#include "updater/failure.hpp"
#include "updater/settings.hpp"
#include "util/expected.hpp"

#include <string>

namespace updater {

// How an update procedure that did not fail ended.
struct UpdateOutcome
{
  enum class Kind
  {
    up_to_date,
    updated
  };
  Kind kind;
  // up_to_date: the current version; updated: the installed release's
  // version (its tag without leading "v"s).
  std::string version;
};

// Runs one update of the executable at `executable` with completed
// `settings`, printing its status lines on standard output (the progress bar
// on standard error) and asking on standard input unless told not to. Its
// stages, in order: choose the release; check its files as the service lists
// them (the release file for the build, its signature file, its digest); ask;
// install (download, check against digest and signature, extract, replace).
// The
// temporary directory is gone when it returns, whatever the result. A
// failure before the replacement leaves the installed executable untouched.
[[nodiscard]] util::Expected<UpdateOutcome, UpdateFailure> perform_update(
  const UpdateSettings& settings,
  const std::string& executable);

} // namespace updater
