// SPDX-License-Identifier: MIT
// Placeholder until the command tree lands.
#include "cli/cli.hpp"

#include "cli/cmd.hpp"

#include <string_view>

namespace cli::cli {

int run(int argc, char** argv)
{
  if (argc > 1 && std::string_view(argv[1]) == "version") {
    return cmd::version();
  }
  return 2;
}

} // namespace cli::cli
