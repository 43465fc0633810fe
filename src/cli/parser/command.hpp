// SPDX-License-Identifier: MIT
//
// A command tree described by constant data: a program's whole tree is one
// table built at compile time, with no allocation when the program starts.
// The parser adds to every command the option "-h"/"--help" and, to every
// command with subcommands, a last subcommand "help"; neither is part of
// the description.
//
// Contract of a description:
// - a command has either subcommands or (at most) one positional argument;
// - a command with subcommands requires one: parsing that ends without one
//   shows the command's help screen on standard error, as does parsing that
//   ends without the values of a required positional argument;
// - names are valid UTF-8, short flags ASCII letters other than 'h', and no
//   subcommand is called "help";
// - every command that can be chosen has a handler (see runnable()).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli::parser {

// How the values of a positional argument reach the handler.
enum class ValueCase { kept, lower };

struct Positional
{
  std::string_view value_name{}; // "TYPE", shown as "<TYPE>" ("[TYPE]" when optional)
  std::string_view help{};       // its line in the "Arguments:" section
  bool multiple = false;         // takes one or more values, else exactly one
  bool required = true;
  ValueCase value_case = ValueCase::kept;
};

// What a handler is given for one run of its command.
struct Invocation
{
  // The subcommand's name as typed; for a command that accepts unlisted
  // words, the unlisted word.
  std::string_view name;
  // The values as typed: valid UTF-8 for a positional argument, the raw
  // arguments that followed an unlisted word.
  const std::vector<std::string>& typed;
  // `typed` converted as the positional argument's ValueCase says.
  std::vector<std::string> values;
};

// Runs a command with its values and returns the process exit status.
using Handler = int (*)(Invocation invocation);

struct Command
{
  std::string_view name{};
  // A letter that selects this subcommand like its name: "-l" for "local".
  std::optional<char> short_flag{};
  // The first line of the help screen and the subcommand's line in its
  // parent's "Commands:" section.
  std::string_view about{};
  // Shown unstyled at the end of the help screen.
  std::string_view after_help{};
  std::optional<Positional> positional{};
  std::span<const Command> subcommands{};
  // Accepts any other word in the subcommand position, together with all
  // the arguments that follow it, and runs it with `handler`.
  bool allow_unlisted = false;
  // Whether the command takes "-h"/"--help"; only the built-in "help"
  // subcommand does not.
  bool help_option = true;
  // What runs the command once it is chosen.
  Handler handler = nullptr;
};

// Whether every command of the tree that parsing can choose has a handler:
// each command without subcommands, and each that accepts unlisted words.
// Meant for a static_assert over a program's table.
[[nodiscard]] constexpr bool runnable(const Command& command)
{
  if (command.subcommands.empty() || command.allow_unlisted) {
    if (command.handler == nullptr) {
      return false;
    }
  }
  for (const Command& sub : command.subcommands) {
    if (!runnable(sub)) {
      return false;
    }
  }
  return true;
}

} // namespace cli::parser
