// SPDX-License-Identifier: MIT
//
// The command-line parser and the dispatcher, end to end: an input is an
// argument vector (the arguments after the program's name, each ended by a
// NUL byte, which no argument can hold), run through cli::cli::run in a scratch
// directory holding a small .gitignore. Whatever the arguments, the run ends
// with status 0 or 2, writes nothing but .gitignore, and never takes a byte
// of the ignore file back.
//
// `update` is left out: it would ask the release service and standard input.
#include "support.hpp"

#include "cli/cli.hpp"
#include "cli/cmd.hpp"
#include "cli/command_tree.hpp"
#include "cli/parser/parse.hpp"
#include "logging/filter.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Comments, a blank line, an exception, a CRLF line and no final line break.
constexpr std::string_view k_ignore_text = "# build output\ntarget\r\n*.log\n\n  !keep.log\nnode_modules/";

// Each argument ends with a NUL byte; a last one may go without. So every
// vector can be written: "" has none, "\0" one empty argument.
std::vector<std::string> split_arguments(std::string_view input)
{
  std::vector<std::string> args;
  while (!input.empty()) {
    const std::size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  }
  return args;
}

bool selects_update(const std::vector<std::string>& args)
{
  const std::vector<std::string_view> views(args.begin(), args.end());
  const auto parsed = cli::parser::parse(cli::command_tree::tree(), cli::command_tree::k_name, views);
  return parsed && !parsed->unlisted && parsed->path.front() == cli::command_tree::k_update;
}

} // namespace

// The harness keeps `update` out; reaching it anyway is a fault of the
// dispatcher (or of selects_update).
int cli::cmd::update()
{
  std::abort();
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  fuzz::enter_scratch_directory("cli");
  // Colour and every log record on, the same for every run: the styled
  // paths are exercised and nothing depends on where output goes.
  ::setenv("CLICOLOR_FORCE", "1", 1);
  std::vector<std::string> warnings;
  logging::install(logging::Filter::parse("trace", warnings), true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  std::vector<std::string> args = split_arguments(fuzz::bytes(data, size));
  if (selects_update(args)) {
    return -1; // not worth keeping in the corpus
  }
  fuzz::write_file(".gitignore", k_ignore_text);

  std::string program = "tovak";
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int status = cli::cli::run(static_cast<int>(argv.size() - 1), argv.data());

  FUZZ_CHECK(status == 0 || status == 2);
  const auto after = fuzz::read_file(".gitignore");
  FUZZ_CHECK(after && after->starts_with(k_ignore_text));
  FUZZ_CHECK(fuzz::list_directory(".") == ".gitignore\n");
  return 0;
}
