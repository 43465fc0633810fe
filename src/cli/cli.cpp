// SPDX-License-Identifier: MIT
#include "cli/cli.hpp"

#include "cli/cmd.hpp"
#include "cli/command_tree.hpp"
#include "cli/parser/parse.hpp"
#include "logging/log.hpp"
#include "util/quote.hpp"
#include "util/terminal.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace cli::cli {

namespace {

constexpr std::string_view k_target = "tovak::cli::cli";

void print(const parser::Outcome& outcome)
{
  const bool to_out = outcome.stream == parser::Stream::out;
  const std::string text = outcome.text.render(util::terminal::colour_for(to_out ? STDOUT_FILENO : STDERR_FILENO));
  std::FILE* stream = to_out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::vector<std::string> lower_case(const std::vector<std::string>& values)
{
  std::vector<std::string> lowered;
  lowered.reserve(values.size());
  for (const std::string& value : values) {
    lowered.push_back(util::text::to_lower(value));
  }
  return lowered;
}

// A word in the subcommand position that names no subcommand is answered,
// not rejected.
int unlisted(const std::string& name, const std::vector<std::string>& args)
{
  LOG_DEBUG(k_target, "不支持命令 {} 及参数 {}", util::quoted(name), util::quoted_os_list(args));
  fmt::print("不支持命令{}\n", util::quoted(name));
  std::fflush(stdout);
  return cmd::k_exit_success;
}

int dispatch(parser::Match match)
{
  namespace tree = command_tree;
  const std::string& name = match.path.front();
  std::vector<std::string>& values = match.values;
  if (match.unlisted) {
    return unlisted(name, values);
  }
  if (name == tree::k_add) {
    LOG_INFO(k_target, "Adding {}", util::quoted_list(values));
    return cmd::add(lower_case(values));
  }
  if (name == tree::k_local) {
    // File names are case-sensitive for git, so they go on as typed.
    LOG_INFO(k_target, "Adding {}", util::quoted_list(values));
    return cmd::local(std::move(values));
  }
  if (name == tree::k_list) {
    return cmd::list();
  }
  if (name == tree::k_show) {
    LOG_DEBUG(k_target, "Show {}", util::quoted_list(values));
    return cmd::show(lower_case(values));
  }
  if (name == tree::k_search) {
    LOG_DEBUG(k_target, "Search {}", util::quoted(values.front()));
    return cmd::search(values.front());
  }
  if (name == tree::k_version) {
    return cmd::version();
  }
  if (name == tree::k_update) {
    return cmd::update();
  }
  // Every subcommand of the tree is handled above.
  return unlisted(name, values);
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
  auto parsed = parser::parse(command_tree::tree(), program, args);
  if (!parsed) {
    print(parsed.error());
    return parsed.error().status;
  }
  return dispatch(std::move(*parsed));
}

} // namespace cli::cli
