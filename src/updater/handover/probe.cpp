// SPDX-License-Identifier: MIT
#include "updater/handover/probe.hpp"

#include "logging/log.hpp"
#include "updater/handover/variables.hpp"
#include "util/io.hpp"
#include "util/random_name.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updater::image {
namespace {

constexpr const char* k_log_target = "tovak::updater";

using Clock = std::chrono::steady_clock;

// How long the probe may take to answer: far more than a start takes, even
// on a slow machine, and short enough that a start that hangs (a stuck
// file system, a preloaded library that waits) ends in a failure line.
constexpr std::chrono::seconds k_probe_deadline{10};
// The marker's value, which the probe sends back: random, so that nothing
// but the image started by this probe can give the answer.
constexpr std::size_t k_probe_token_length = 16;
// What is read of the probe's output at most: the answer may come after
// what a preloaded library prints as it starts.
constexpr std::size_t k_probe_output_limit = 4096;

// What a wait status says of a probe that did not answer.
std::string probe_status_text(int status)
{
  if (WIFSIGNALED(status)) {
    return fmt::format("it was ended by signal {} as it started", WTERMSIG(status));
  }
  return fmt::format("it ended with exit status {} as it started", WEXITSTATUS(status));
}

// Reads from `fd` into `text` until end of file or `limit` bytes. False if
// `deadline` came first.
bool read_until(int fd, std::string& text, std::size_t limit, Clock::time_point deadline)
{
  while (text.size() < limit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    struct pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready <= 0) {
      if (ready < 0 && errno != EINTR) {
        return true;
      }
      continue;
    }
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof(buffer), limit - text.size()));
    if (got == 0 || (got < 0 && errno != EINTR)) {
      return true;
    }
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  return true;
}

// Waits for `child` to end, until `deadline`; then kills it and waits for
// that. Its wait status.
int reap(pid_t child, Clock::time_point deadline)
{
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) {
      return status;
    }
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    const struct timespec pause{0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// The two ends of a new pipe, closed on exec.
struct Pipe
{
  util::io::Fd read;
  util::io::Fd write;
};

util::Expected<Pipe, NotStarted> make_pipe()
{
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return refused(errno);
  }
  return Pipe{util::io::Fd(ends[0]), util::io::Fd(ends[1])};
}

// In the child just forked off: its streams as probe() says, then the
// image. If exec() fails, its errno goes to `report`.
[[noreturn]] void become_probe(const ImageFile& file, char* const argv[], char* const envp[],
                               int answer, int null, int report, util::SignalCleanup& cleanup)
{
  util::reset_cleanup_signals();
  cleanup.unblock();
  ::dup2(answer, STDOUT_FILENO);
  for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (null >= 0) {
      ::dup2(null, fd);
    } else {
      ::close(fd);
    }
  }
  exec_file(file, argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof(error));
  ::_exit(127);
}

// Waits, until the deadline, for the probe `child` to report a failed
// exec() on `report` or to answer `token` on `answer`; then reaps it.
util::Expected<void, NotStarted> await_answer(pid_t child, int report, int answer,
                                              const std::string& token, util::SignalCleanup& cleanup)
{
  const Clock::time_point deadline = Clock::now() + k_probe_deadline;
  std::string exec_error;
  std::string answered;
  const bool in_time = read_until(report, exec_error, sizeof(int), deadline)
                       && (exec_error.size() == sizeof(int)
                           || read_until(answer, answered, k_probe_output_limit, deadline));
  const int status = reap(child, in_time ? deadline : Clock::now());
  cleanup.kill_child(0);
  if (!in_time) {
    LOG_DEBUG(k_log_target, "The update image's probe did not answer in time");
    return util::unexpected(NotStarted{
      true, fmt::format("it did not answer within {} seconds", k_probe_deadline.count())});
  }
  if (exec_error.size() == sizeof(int)) {
    int error = 0;
    std::memcpy(&error, exec_error.data(), sizeof(error));
    return refused(error);
  }
  if (answered.find(token + "\n") != std::string::npos) {
    return {};
  }
  LOG_DEBUG(k_log_target, "The update image's probe failed with wait status {}", status);
  return util::unexpected(NotStarted{true, probe_status_text(status)});
}

} // namespace

NotStarted refusal(std::string text)
{
  return NotStarted{false, std::move(text)};
}

util::unexpected<NotStarted> refused(int errnum)
{
  return util::unexpected(refusal(util::io::os_error_text(errnum)));
}

void exec_file(const ImageFile& file, char* const argv[], char* const envp[])
{
  if (file.path != nullptr) {
    ::execve(file.path, argv, envp);
  } else {
    ::fexecve(file.fd, argv, envp);
  }
}

util::Expected<void, NotStarted> probe(const ImageFile& file,
                                       char* const argv[],
                                       util::SignalCleanup& cleanup)
{
  const std::string token = util::random_alphanumerics(k_probe_token_length);
  // This environment (with no hand-over variable but the executable's, see
  // exec() in update_image.hpp) and the marker.
  std::string marker = fmt::format("{}={}", k_probe_variable, token);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    envp.push_back(*variable);
  }
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  // The child writes errno here if exec() fails; a successful one closes it.
  TRY_ASSIGN(Pipe report, make_pipe());
  TRY_ASSIGN(Pipe answer, make_pipe());
  const util::io::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // An ignored SIGCHLD (inherited) would leave no status to wait for.
  struct sigaction child_action{};
  child_action.sa_handler = SIG_DFL;
  struct sigaction saved_action{};
  ::sigaction(SIGCHLD, &child_action, &saved_action);
  cleanup.block();
  const pid_t child = ::fork();
  if (child == 0) {
    become_probe(file, argv, envp.data(), answer.write.get(), null ? null.get() : -1,
                 report.write.get(), cleanup);
  }
  const int fork_error = errno;
  cleanup.kill_child(child > 0 ? child : 0);
  cleanup.unblock();
  report.write = util::io::Fd();
  answer.write = util::io::Fd();
  if (child < 0) {
    ::sigaction(SIGCHLD, &saved_action, nullptr);
    return refused(fork_error);
  }
  auto answered = await_answer(child, report.read.get(), answer.read.get(), token, cleanup);
  ::sigaction(SIGCHLD, &saved_action, nullptr);
  return answered;
}

bool answer_probe()
{
  const char* const marker = std::getenv(k_probe_variable);
  if (marker == nullptr || *marker == '\0') {
    return false;
  }
  std::ignore = util::io::write_all(STDOUT_FILENO, std::string(marker) + "\n");
  return true;
}

} // namespace updater::image
