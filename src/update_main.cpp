// SPDX-License-Identifier: MIT
//
// The update image's entry point: runs `update` for the executable that
// started it (see updater/update_image.hpp).
#include "cli/cmd.hpp"
#include "logging/log.hpp"
#include "updater/update_image.hpp"

#include <cstdio>

int main()
{
  if (!updater::image::adopt_handover()) {
    std::fputs("This program is started by `tovak update`.\n", stderr);
    return 2;
  }
  // SIGXFSZ stays ignored from tovak (see main.cpp): past a file size limit
  // a write fails and is reported.
  logging::init_from_env();
  return cli::cmd::update();
}
