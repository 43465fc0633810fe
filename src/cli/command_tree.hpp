// SPDX-License-Identifier: MIT
//
// tovak's command tree: the subcommands, their short flags and arguments,
// and the texts of their help screens.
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

// The whole tree, built once.
[[nodiscard]] const parser::Command& tree();

} // namespace cli::command_tree
