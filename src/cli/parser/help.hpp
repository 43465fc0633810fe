// SPDX-License-Identifier: MIT
//
// The help screen and usage line of a command, as the parser shows them.
//
//   添加相关 gitignore 条目              <- about
//
//   Usage: tovak add <TYPE>...           <- usage line
//
//   Arguments:
//     <TYPE>...  项目类型, ...
//
//   Options:
//     -h, --help  Print help
//
//   Examples: ...                        <- after-help text
#pragma once

#include "cli/parser/command.hpp"
#include "cli/parser/styled_text.hpp"

#include <string>
#include <string_view>

namespace cli::parser {

// The names under which a command appears in usage lines.
struct Names
{
  std::string bin;   // "tovak local": the prefix of its subcommands' names
  std::string usage; // "tovak {local|-l}": the start of its usage line
};

[[nodiscard]] Names root_names(std::string_view program);

// The names of `sub`, a subcommand of the command named `parent`.
[[nodiscard]] Names subcommand_names(const Names& parent, const Command& sub);

// The subcommand "help" that the parser adds to commands with subcommands.
[[nodiscard]] const Command& help_subcommand();

// The usage line without "Usage: ": the command's usage name, then its
// positional argument and "<COMMAND>" for a command with subcommands.
[[nodiscard]] StyledText usage_line(const Command& command, const Names& names);

// The whole help screen, ending in one line break.
[[nodiscard]] StyledText help_screen(const Command& command, const Names& names);

} // namespace cli::parser
