// SPDX-License-Identifier: MIT
//
// A command tree described by data. The parser adds to every command the
// option "-h"/"--help" and, to every command with subcommands, a last
// subcommand "help"; neither is part of the description.
//
// Contract of a description:
// - a command has either subcommands or (at most) one positional argument;
// - a command with subcommands requires one: parsing that ends without one
//   shows the command's help screen on standard error, as does parsing that
//   ends without the values of a required positional argument;
// - names are valid UTF-8, short flags ASCII letters other than 'h', and no
//   subcommand is called "help".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli::parser {

struct Positional
{
  std::string value_name{}; // "TYPE", shown as "<TYPE>" ("[TYPE]" when optional)
  std::string help{};     // its line in the "Arguments:" section
  bool multiple = false;  // takes one or more values, else exactly one
  bool required = true;
};

struct Command
{
  std::string name{};
  // A letter that selects this subcommand like its name: "-l" for "local".
  std::optional<char> short_flag{};
  // The first line of the help screen and the subcommand's line in its
  // parent's "Commands:" section.
  std::string about{};
  // Shown unstyled at the end of the help screen.
  std::string after_help{};
  std::optional<Positional> positional{};
  std::vector<Command> subcommands{};
  // Accepts any other word in the subcommand position, together with all
  // the arguments that follow it.
  bool allow_unlisted = false;
  // Whether the command takes "-h"/"--help"; only the built-in "help"
  // subcommand does not.
  bool help_option = true;
};

} // namespace cli::parser
