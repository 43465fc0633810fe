// SPDX-License-Identifier: MIT
//
// tovak's entry. Every command but `update` must cost about what a static
// program that does nothing costs (bench/startup measures it against such a
// floor; the budget is 1.25 times the floor), so nothing on the path that
// every command takes may:
// - need the dynamic loader: tovak is linked statically, and `update`, which
//   needs shared libraries, runs in an image of its own
//   (updater/handover/update_image.hpp);
// - parse the collection: it is checked and encoded when tovak is built
//   (tools/embed_templates.cpp), keys first, so `list` touches a few pages;
// - initialise libstdc++'s locale machinery (<iostream>, std::locale,
//   std::regex): the log filter's pattern is compiled, with RE2, only when
//   TOVAK_LOG holds one;
// - build tables on the heap: the command table is constant data;
// - format each line of a listing through fmt;
// - make system calls a run may not need: log lines decide their colour
//   (a terminal query, the colour variables) when the first one is written.
// bench/startup also counts instructions and page faults, which repeat where
// times do not.
#include "cli/cli.hpp"
#include "cli/cmd.hpp"
#include "logging/log.hpp"
#include "util/io.hpp"

#include <csignal>
#include <tuple>

#include <unistd.h>

int main(int argc, char** argv)
{
  // Before anything opens a file: a closed standard stream must not be
  // taken over by it (log records would be written into the file).
  if (const auto opened = util::io::open_standard_descriptors(); !opened) {
    std::ignore =
      util::io::write_all(STDERR_FILENO, "tovak: cannot open /dev/null: " + opened.error() + "\n");
    return cli::cmd::k_exit_failure;
  }
  // Under a file size limit (ulimit -f) a write past it then fails with
  // EFBIG, which is reported and undone like any failed write, instead of
  // the signal killing the process in the middle of an append.
  std::signal(SIGXFSZ, SIG_IGN);
  logging::init_from_env();
  return cli::cli::run(argc, argv);
}
