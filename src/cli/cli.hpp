// SPDX-License-Identifier: MIT
//
// The command-line front end: builds the command tree, parses the process
// arguments and dispatches to exactly one command of cli::cmd.
#pragma once

namespace cli::cli {

// Parses `argv` and runs the chosen command. Returns the process exit
// status: the command's, 0 for help asked for, 2 for usage errors and for
// the help shown in place of missing arguments.
[[nodiscard]] int run(int argc, char** argv);

} // namespace cli::cli
