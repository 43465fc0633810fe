// SPDX-License-Identifier: MIT
//
// tovak's command table: each subcommand's name, short flag, argument and
// help texts, how its values are converted, and the handler that runs it.
// Adding a command is adding a row (and its handler) in command_tree.cpp;
// a row without a handler does not compile.
#pragma once

#include "cli/parser/command.hpp"

#include <string_view>

namespace cli::command_tree {

// The top command's name, which stands in usage lines when the program's
// own name cannot be told.
inline constexpr std::string_view k_name = "tovak";

// The subcommands; their positional arguments are named "TYPE" or "FILE".
inline constexpr std::string_view k_add = "add";
inline constexpr std::string_view k_local = "local";
inline constexpr std::string_view k_list = "list";
inline constexpr std::string_view k_show = "show";
inline constexpr std::string_view k_search = "search";
inline constexpr std::string_view k_version = "version";
inline constexpr std::string_view k_update = "update";

// The whole tree: constant data, nothing is built at run time.
[[nodiscard]] const parser::Command& tree();

} // namespace cli::command_tree
