// SPDX-License-Identifier: MIT
//
// The update image's entry point: runs `update` for the executable that
// started it (see updater/handover/update_image.hpp).
#include "cli/cmd.hpp"
#include "cli/cmd_update_image.hpp"
#include "logging/log.hpp"
#include "updater/handover/probe.hpp"
#include "updater/handover/update_image.hpp"
#include "util/io.hpp"

#include <cstdio>
#include <optional>

#include <unistd.h>

int main(int argc, char** argv)
{
  // The launcher's probe start: the image is linked with `-z now`, so by now
  // the dynamic loader has bound every symbol, and the image can run here,
  // which the answer tells the launcher.
  if (updater::image::answer_probe()) {
    ::_exit(0);
  }
  // tovak made sure of the standard streams before it handed over; checked
  // again (three fcntl calls) for a start by any other means.
  if (!util::io::open_standard_descriptors()) {
    return cli::cmd::k_exit_failure;
  }
  // The launcher starts the image with its own command line, so that the
  // process shows as the command the user ran; one without any was not
  // started by it.
  const auto exe = argc > 0 && argv[0] != nullptr ? updater::image::adopt_handover() : std::nullopt;
  if (!exe) {
    std::fputs("This program is started by `tovak update`.\n", stderr);
    return 2;
  }
  // SIGXFSZ stays ignored from tovak (see main.cpp): past a file size limit
  // a write fails and is reported.
  logging::init_from_env();
  return cli::cmd::update_executable(*exe);
}
