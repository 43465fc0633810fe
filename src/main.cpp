// SPDX-License-Identifier: MIT
#include "cli/cli.hpp"
#include "logging/log.hpp"

#include <csignal>

int main(int argc, char** argv)
{
  // Under a file size limit (ulimit -f) a write past it then fails with
  // EFBIG, which is reported and undone like any failed write, instead of
  // the signal killing the process in the middle of an append.
  std::signal(SIGXFSZ, SIG_IGN);
  logging::init_from_env();
  return cli::cli::run(argc, argv);
}
