// SPDX-License-Identifier: MIT
//
// The probe start: before the launcher gives its process to the update
// image, it starts the image once in a child process, with a random marker
// in the environment (k_probe_variable). The image, once the dynamic loader
// has bound all its symbols, answers with the marker's value and ends
// (answer_probe()). Only that answer proves that the image can run here;
// why it is needed is in update_image.hpp.
#pragma once

#include "util/expected.hpp"
#include "util/signal_cleanup.hpp"

#include <string>

namespace updater::image {

// Why the image did not take this process over.
struct NotStarted
{
  // Whether the image was started and ended before it began (it cannot run
  // on this system); otherwise the system refused to start it from its file.
  bool cannot_run = false;
  std::string text;
};

// The system refused to start the image: `text`, or the operating system's
// text for `errnum`.
[[nodiscard]] NotStarted refusal(std::string text);
[[nodiscard]] util::unexpected<NotStarted> refused(int errnum);

// The file that the image is started from: the memory file `fd`, or else
// the file at `path`.
struct ImageFile
{
  int fd = -1;
  const char* path = nullptr;
};

// Replaces this process with the image in `file`. Returns only on failure,
// with errno set.
void exec_file(const ImageFile& file, char* const argv[], char* const envp[]);

// Starts the image in `file` in a child process with the probe marker, its
// standard output on a pipe and the others on /dev/null (closed where there
// is none, as in a root without /dev), and waits for its answer: the
// marker's value and a line break. Only that answer proves that the image
// started, whatever the child's exit status: a loader that ends at once with
// status 0 never started it. A child that does not answer within 10 seconds
// is killed. `cleanup` kills the child too if a signal ends this process
// meanwhile.
[[nodiscard]] util::Expected<void, NotStarted> probe(const ImageFile& file,
                                                     char* const argv[],
                                                     util::SignalCleanup& cleanup);

// In the image: whether this start is the launcher's probe, which it has
// then answered by writing the marker's value and a line break on standard
// output; the image then exits at once with status 0.
[[nodiscard]] bool answer_probe();

} // namespace updater::image
