// SPDX-License-Identifier: MIT
#include "cli/cli.hpp"

#include "cli/cmd.hpp"
#include "cli/command_tree.hpp"
#include "cli/parser/parse.hpp"
#include "util/io.hpp"
#include "util/platform.hpp"
#include "util/terminal.hpp"
#include "util/text.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace cli::cli {

namespace {

// Prints a help screen or a usage error and returns the exit status. A help
// screen asked for is the command's output, which may fail to be written.
int print(const parser::Outcome& outcome)
{
  if (outcome.stream == parser::Stream::out) {
    const int status = cmd::print(outcome.text.render(util::terminal::colour_for(STDOUT_FILENO)));
    return status == cmd::k_exit_success ? outcome.status : status;
  }
  // Nothing better to do if standard error is gone.
  std::ignore = util::io::write_all(STDERR_FILENO, outcome.text.render(util::terminal::colour_for(STDERR_FILENO)));
  return outcome.status;
}

// The values as the chosen command's positional argument wants them; the
// arguments after an unlisted word go on as they came.
std::vector<std::string> converted(const parser::Match& match)
{
  const auto& positional = match.command->positional;
  if (match.unlisted || !positional || positional->value_case == parser::ValueCase::kept) {
    return match.values;
  }
  std::vector<std::string> lowered;
  lowered.reserve(match.values.size());
  for (const std::string& value : match.values) {
    lowered.push_back(util::text::to_lower(value));
  }
  return lowered;
}

} // namespace

int run(int argc, char** argv)
{
  const std::vector<std::string> arguments = util::platform::arguments(argc, argv);
  const std::string_view argv0 = arguments.empty() ? std::string_view() : std::string_view(arguments.front());
  const std::string program = parser::program_name(argv0, command_tree::k_name);
  std::vector<std::string_view> args;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    args.emplace_back(arguments[i]);
  }
  const auto parsed = parser::parse(command_tree::tree(), program, args);
  if (!parsed) {
    return print(parsed.error());
  }
  // Every command that parsing can choose has a handler (checked when the
  // table is compiled).
  const parser::Command& command = *parsed->command;
  return command.handler({parsed->path.back(), parsed->values, converted(*parsed)});
}

} // namespace cli::cli
