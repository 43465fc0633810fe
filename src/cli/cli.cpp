// SPDX-License-Identifier: MIT
#include "cli/cli.hpp"

#include "cli/command_tree.hpp"
#include "cli/parser/parse.hpp"
#include "util/terminal.hpp"
#include "util/text.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace cli::cli {

namespace {

void print(const parser::Outcome& outcome)
{
  const bool to_out = outcome.stream == parser::Stream::out;
  const std::string text = outcome.text.render(util::terminal::colour_for(to_out ? STDOUT_FILENO : STDERR_FILENO));
  std::FILE* stream = to_out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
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
  const std::string_view argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const std::string program = parser::program_name(argv0, command_tree::k_name);
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  const auto parsed = parser::parse(command_tree::tree(), program, args);
  if (!parsed) {
    print(parsed.error());
    return parsed.error().status;
  }
  // Every command that parsing can choose has a handler (checked when the
  // table is compiled).
  const parser::Command& command = *parsed->command;
  return command.handler({parsed->path.back(), parsed->values, converted(*parsed)});
}

} // namespace cli::cli
