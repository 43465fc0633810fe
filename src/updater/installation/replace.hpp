// SPDX-License-Identifier: MIT
//
// Putting a new executable in place of the running one.
// replace_running_executable is named as in tovak's design, kept on purpose
// (see ARCHITECTURE.md).
#pragma once

#include "util/expected.hpp"

#include <string>

namespace updater {

// Replaces the executable at `executable` (the running one, as current_exe()
// reports it, or the one the update image was started for; the file a
// symbolic link leads to, if it is one) with a copy of `new_executable`
// carrying the old file's permission bits. The copy is made beside it as
// ".<stem>.__temp__XXXXXX", flushed to disk, and renamed over it in one step,
// then the directory is flushed: the old file is either untouched or wholly
// replaced, also across a crash; the copy is removed again on failure. A
// running process keeps its old image.
// Failure: the operating system's error text.
[[nodiscard]] util::Expected<void, std::string> replace_running_executable(
  const std::string& new_executable,
  const std::string& executable);

} // namespace updater
