// SPDX-License-Identifier: MIT
#include "cli/cli.hpp"
#include "logging/log.hpp"

int main(int argc, char** argv)
{
  logging::init_from_env();
  return cli::cli::run(argc, argv);
}
