// SPDX-License-Identifier: MIT
//
// Parsing the process arguments against a command tree. Parsing never ends
// the process: it yields either a Match (a subcommand and its values) or an
// Outcome (a help screen or a usage error, with its stream and exit
// status) for the caller to print.
//
// Arguments are taken left to right, and the first thing that ends parsing
// wins:
// - "-h"/"--help" (also inside a cluster such as "-xh", when reached) shows
//   the help screen of the command being parsed, on standard output, 0;
// - "help WORD..." at a command with subcommands walks WORDs down the tree
//   and shows the help screen reached (options are words here too);
// - an unknown option, a value too many, a value that is not UTF-8 or an
//   unknown word where a subcommand must be: a usage error, standard
//   error, 2;
// - "--" makes every later argument a value (at a command with
//   subcommands: the next one an unlisted subcommand name);
// - a short flag of a subcommand selects it, and the rest of its cluster is
//   parsed as that subcommand's short options ("-lh" is "local -h");
// - after an unlisted subcommand name everything is collected unparsed.
#pragma once

#include "cli/parser/command.hpp"
#include "cli/parser/styled_text.hpp"
#include "util/expected.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli::parser {

inline constexpr int k_status_help = 0;
inline constexpr int k_status_usage = 2;

enum class Stream { out, err };

// What parsing printed instead of matching: help asked for (standard
// output, status 0), help in place of missing arguments or a usage error
// (standard error, status 2).
struct Outcome
{
  StyledText text;
  Stream stream;
  int status;
};

struct Match
{
  // The command to run: the subcommand chosen, or the command that accepted
  // an unlisted word.
  const Command* command = nullptr;
  // The subcommands chosen, from the top down.
  std::vector<std::string> path;
  // The last name of `path` is an unlisted word.
  bool unlisted = false;
  // The values of the positional argument, valid UTF-8, in command-line
  // order; for an unlisted subcommand the raw arguments that followed it.
  std::vector<std::string> values;
};

// Parses `args` (the process arguments after the program's own) against
// `root`. `program` names the program in usage lines.
[[nodiscard]] util::Expected<Match, Outcome> parse(const Command& root,
                                                   std::string_view program,
                                                   std::span<const std::string_view> args);

// The name for usage lines: the final path component of `argv0` (trailing
// "/" and "." components ignored; on Windows "\\" ends a component too, and
// ".exe" is left out), or `fallback` when there is none, it is "..", or it is
// not valid UTF-8.
[[nodiscard]] std::string program_name(std::string_view argv0, std::string_view fallback);

} // namespace cli::parser
