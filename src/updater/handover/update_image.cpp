// SPDX-License-Identifier: MIT
#include "updater/handover/update_image.hpp"

#include "build_info.hpp"
#include "logging/log.hpp"
#include "updater/installation/executable_path.hpp"
#include "util/file_copy.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/random_name.hpp"
#include "util/signal_cleanup.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <tuple>

#include <fmt/format.h>

#include <elf.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace updater::image {
namespace {

constexpr const char* k_log_target = "tovak::updater";
// The image's file on disk: this prefix and six letters and digits.
constexpr const char* k_file_prefix = ".tovak.__update__";
constexpr std::size_t k_file_random_length = 6;

// The argument vector execve() takes: pointers into `arguments`, then null.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments)
{
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// Why the image did not take this process over.
struct NotStarted
{
  // Whether the image was started and ended before it began (it cannot run
  // on this system); otherwise the system refused to start it from its file.
  bool cannot_run = false;
  std::string text;
};

NotStarted refusal(std::string text)
{
  return NotStarted{false, std::move(text)};
}

util::unexpected<NotStarted> refused(int errnum)
{
  return util::unexpected(refusal(util::io::os_error_text(errnum)));
}

// The file that the image is started from: the memory file `fd`, or else
// the file at `path`.
struct ImageFile
{
  int fd = -1;
  const char* path = nullptr;
};

// Replaces this process with the image in `file`. Returns only on failure,
// with errno set.
void exec_file(const ImageFile& file, char* const argv[], char* const envp[])
{
  if (file.path != nullptr) {
    ::execve(file.path, argv, envp);
  } else {
    ::fexecve(file.fd, argv, envp);
  }
}

// What a wait status says of a probe that did not answer.
std::string probe_status_text(int status)
{
  if (WIFSIGNALED(status)) {
    return fmt::format("it was ended by signal {} as it started", WTERMSIG(status));
  }
  return fmt::format("it ended with exit status {} as it started", WEXITSTATUS(status));
}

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

// Starts the image in `file` in a child process with the probe marker, its
// standard output on a pipe and the others on /dev/null (closed where there
// is none, as in a root without /dev), and waits for its answer: the
// marker's value and a line break. Only that answer proves that the image
// started, whatever the child's exit status: a loader that ends at once with
// status 0 never started it. A child that does not answer by the deadline is
// killed. `cleanup` kills the child too if a signal ends this process
// meanwhile.
util::Expected<void, NotStarted> probe(const ImageFile& file,
                                       char* const argv[],
                                       util::SignalCleanup& cleanup)
{
  const std::string token = util::random_alphanumerics(k_probe_token_length);
  // This environment (with no hand-over variable but the executable's, see
  // exec()) and the marker.
  std::string marker = fmt::format("{}={}", k_probe_variable, token);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    envp.push_back(*variable);
  }
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  // The child writes errno here if exec() fails; a successful one closes it.
  int report_ends[2];
  if (::pipe2(report_ends, O_CLOEXEC) != 0) {
    return refused(errno);
  }
  const util::io::Fd report(report_ends[0]);
  util::io::Fd report_write(report_ends[1]);
  int answer_ends[2];
  if (::pipe2(answer_ends, O_CLOEXEC) != 0) {
    return refused(errno);
  }
  const util::io::Fd answer(answer_ends[0]);
  util::io::Fd answer_write(answer_ends[1]);
  const util::io::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // An ignored SIGCHLD (inherited) would leave no status to wait for.
  struct sigaction child_action{};
  child_action.sa_handler = SIG_DFL;
  struct sigaction saved_action{};
  ::sigaction(SIGCHLD, &child_action, &saved_action);
  cleanup.block();
  const pid_t child = ::fork();
  if (child == 0) {
    util::reset_cleanup_signals();
    cleanup.unblock();
    ::dup2(answer_write.get(), STDOUT_FILENO);
    for (const int fd : {STDIN_FILENO, STDERR_FILENO}) {
      if (null) {
        ::dup2(null.get(), fd);
      } else {
        ::close(fd);
      }
    }
    exec_file(file, argv, envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report_write.get(), &error, sizeof(error));
    ::_exit(127);
  }
  const int fork_error = errno;
  cleanup.kill_child(child > 0 ? child : 0);
  cleanup.unblock();
  report_write = util::io::Fd();
  answer_write = util::io::Fd();
  if (child < 0) {
    ::sigaction(SIGCHLD, &saved_action, nullptr);
    return refused(fork_error);
  }
  const Clock::time_point deadline = Clock::now() + k_probe_deadline;
  std::string exec_error;
  std::string answered;
  const bool in_time = read_until(report.get(), exec_error, sizeof(int), deadline)
                       && (exec_error.size() == sizeof(int)
                           || read_until(answer.get(), answered, k_probe_output_limit, deadline));
  const int status = reap(child, in_time ? deadline : Clock::now());
  cleanup.kill_child(0);
  ::sigaction(SIGCHLD, &saved_action, nullptr);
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

// Probes the image in `file`, then replaces this process with it. Returns
// only on failure.
util::Expected<void, NotStarted> probe_and_exec(const ImageFile& file,
                                                char* const argv[],
                                                util::SignalCleanup& cleanup)
{
  TRY(probe(file, argv, cleanup));
  exec_file(file, argv, environ);
  return refused(errno);
}

util::Expected<void, NotStarted> exec_from_memory(std::string_view image,
                                                  char* const argv[],
                                                  util::SignalCleanup& cleanup)
{
  util::io::Fd file(::memfd_create("tovak-update", MFD_CLOEXEC));
  if (!file) {
    return refused(errno);
  }
  TRY_MAP(util::io::write_all(file.get(), image), refusal);
  return probe_and_exec(ImageFile{file.get(), nullptr}, argv, cleanup);
}

// The failure to write the image's file into `directory`.
NotStarted write_refusal(const std::string& directory, std::string_view text)
{
  return refusal(fmt::format("cannot write the update image into {}: {}", util::quoted_os(directory), text));
}

// exec_from_disk() once its file is made.
util::Expected<void, NotStarted> exec_from_file(std::string_view image,
                                                util::io::Fd& file,
                                                const std::string& path,
                                                char* const argv[],
                                                util::SignalCleanup& cleanup)
{
  const std::string directory = parent_directory(path);
  // Whatever the file-creation mask: the image removes only a file of this
  // mode (see is_handed_over_file).
  if (::fchmod(file.get(), 0700) != 0) {
    return util::unexpected(write_refusal(directory, util::io::os_error_text(errno)));
  }
  if (auto written = util::io::write_all(file.get(), image); !written) {
    return util::unexpected(write_refusal(directory, written.error()));
  }
  if (auto closed = file.close(); !closed) {
    return util::unexpected(write_refusal(directory, closed.error()));
  }
  const ImageFile image_file{-1, path.c_str()};
  // The probe is not told of the file, so only the real start removes it.
  TRY(probe(image_file, argv, cleanup));
  if (::setenv(k_file_variable, path.c_str(), 1) != 0) {
    return refused(errno);
  }
  exec_file(image_file, argv, environ);
  return refused(errno);
}

// From here until the image has started and removed it, the file is removed
// on every way out of this process but SIGKILL (see remove_old_leftovers()).
util::Expected<void, NotStarted> exec_from_disk(std::string_view image,
                                                const std::string& exe,
                                                char* const argv[],
                                                util::SignalCleanup& cleanup)
{
  const std::string directory = parent_directory(exe);
  cleanup.block();
  auto created = util::create_unique_file(directory, k_file_prefix, 0700);
  if (!created) {
    cleanup.unblock();
    return util::unexpected(write_refusal(directory, created.error()));
  }
  auto& [file, path] = *created;
  cleanup.remove_file(path);
  cleanup.unblock();
  auto started = exec_from_file(image, file, path, argv, cleanup);
  ::unsetenv(k_file_variable);
  ::unlink(path.c_str());
  cleanup.remove_file({});
  return started;
}

// The failure of `update` where the image cannot start, for the reason `why`.
std::string needs_glibc(std::string_view why)
{
  return fmt::format("update needs the GNU C library (glibc {} or later) with libcurl, "
                     "libarchive and libsodium, and {}",
                     build_info::k_glibc_floor, why);
}

// The object of type T at `offset` of `bytes`, if it lies within them.
template<typename T>
std::optional<T> read_at(std::string_view bytes, std::uint64_t offset)
{
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The status of `file` if it can be the image's file that exec_from_disk()
// made for `exe`: named as it names it, in `exe`'s directory, and a regular
// file of this user with mode 0700 (the link itself, if it is one).
// Anything else, such as a value inherited from the environment, is left
// alone.
std::optional<struct stat> handed_over_file_status(std::string_view file, const std::string& exe)
{
  const std::string directory = parent_directory(exe) + "/" + k_file_prefix;
  if (!file.starts_with(directory) || file.size() != directory.size() + k_file_random_length) {
    return std::nullopt;
  }
  const std::string_view random = file.substr(directory.size());
  const auto alphanumeric = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (!std::all_of(random.begin(), random.end(), alphanumeric)) {
    return std::nullopt;
  }
  struct stat status{};
  if (::lstat(std::string(file).c_str(), &status) != 0 || !S_ISREG(status.st_mode)
      || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
    return std::nullopt;
  }
  return status;
}

bool is_handed_over_file(std::string_view file, const std::string& exe)
{
  return handed_over_file_status(file, exe).has_value();
}

// A file of the image's that is older than this was left by a launcher that
// SIGKILL ended before the image started: a live launcher's file is younger
// than the probe's deadline.
constexpr std::time_t k_leftover_age_seconds = 60;

// Removes such leftovers beside `exe`. Best effort: a directory that cannot
// be read or written keeps them.
void remove_old_leftovers(const std::string& exe)
{
  const std::string directory = parent_directory(exe);
  struct CloseDir
  {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> listing(::opendir(directory.c_str()));
  if (!listing) {
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const struct dirent* const entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(k_file_prefix)) {
      continue;
    }
    const std::string path = directory + "/" + std::string(name);
    const auto status = handed_over_file_status(path, exe);
    if (status && now - status->st_mtime > k_leftover_age_seconds) {
      LOG_DEBUG(k_log_target, "Removing an old copy of the update image: {}", util::quoted_os(path));
      ::unlink(path.c_str());
    }
  }
}

// Why the dynamic loader `loader`, which exists, cannot run the image
// `image`, as far as can be told without running it; nothing if it looks
// fit. The kernel reads its ELF header: a shorter file ends exec() with an
// I/O error, and anything but a program of this machine is refused.
std::optional<std::string> unfit_loader(const std::string& loader, std::string_view image)
{
  struct stat status{};
  if (::stat(loader.c_str(), &status) != 0) {
    return util::io::os_error_text(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return std::string("it is no regular file");
  }
  if (::access(loader.c_str(), X_OK) != 0) {
    return std::string("it is not executable");
  }
  // A loader that cannot be read (mode 0111) can still be run.
  const util::io::Fd file(::open(loader.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    return std::nullopt;
  }
  std::string header(sizeof(Elf64_Ehdr), '\0');
  std::size_t got = 0;
  while (got < header.size()) {
    const ssize_t read = ::read(file.get(), header.data() + got, header.size() - got);
    if (read == 0) {
      break;
    }
    if (read < 0 && errno != EINTR) {
      return std::nullopt;
    }
    got += read > 0 ? static_cast<std::size_t>(read) : 0;
  }
  header.resize(got);
  if (header.empty()) {
    return std::string("it is empty");
  }
  const auto own = read_at<Elf64_Ehdr>(header, 0);
  const auto wanted = read_at<Elf64_Ehdr>(image, 0);
  if (!own || !wanted || std::memcmp(own->e_ident, wanted->e_ident, EI_DATA + 1) != 0
      || own->e_machine != wanted->e_machine) {
    return std::string("it is no program for this machine");
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> interpreter(std::string_view image)
{
  const auto header = read_at<Elf64_Ehdr>(image, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
      || header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
    const auto segment = read_at<Elf64_Phdr>(image, header->e_phoff + i * sizeof(Elf64_Phdr));
    if (!segment) {
      return std::nullopt;
    }
    if (segment->p_type != PT_INTERP) {
      continue;
    }
    if (segment->p_offset > image.size() || image.size() - segment->p_offset < segment->p_filesz) {
      return std::nullopt;
    }
    const std::string_view text = image.substr(segment->p_offset, segment->p_filesz);
    return std::string(text.substr(0, text.find('\0')));
  }
  return std::nullopt;
}

util::Expected<void, std::string> check_loader(std::string_view image)
{
  const std::optional<std::string> loader = interpreter(image);
  if (!loader) {
    return {};
  }
  struct stat status{};
  if (::stat(loader->c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    LOG_DEBUG(k_log_target, "No dynamic loader {}: {}", *loader, util::io::os_error_text(errno));
    return util::unexpected(needs_glibc(
      fmt::format("this system has no GNU C library (no {})", util::quoted_os(*loader))));
  }
  if (const auto why = unfit_loader(*loader, image)) {
    return util::unexpected(needs_glibc(
      fmt::format("the dynamic loader {} cannot run here ({})", util::quoted_os(*loader), *why)));
  }
  return {};
}

util::Expected<std::vector<std::string>, std::string> own_arguments()
{
  static constexpr const char* k_command_line = "/proc/self/cmdline";
  const auto cannot_read = [](std::string_view why) {
    return fmt::format("cannot read {}: {}", util::quoted_os(k_command_line), why);
  };
  const util::io::Fd file(::open(k_command_line, O_RDONLY | O_CLOEXEC));
  if (!file) {
    return util::unexpected(cannot_read(util::io::os_error_text(errno)));
  }
  std::string text;
  TRY_MAP(util::read_pieces(file.get(),
                            [&text](std::string_view piece) -> util::Expected<void, std::string> {
                              text.append(piece);
                              return {};
                            }),
          cannot_read);
  if (text.empty()) {
    return util::unexpected(std::string("the process has no command line"));
  }
  // Each argument ends in a null byte.
  std::string_view terminated(text);
  if (terminated.ends_with('\0')) {
    terminated.remove_suffix(1);
  }
  std::vector<std::string> arguments;
  for (const std::string_view argument : util::text::split(terminated, '\0')) {
    arguments.emplace_back(argument);
  }
  return arguments;
}

util::Expected<void, std::string> exec(std::string_view image,
                                       const std::string& exe,
                                       const std::vector<std::string>& arguments)
{
  const std::vector<char*> argv = argument_vector(arguments);
  // Only what this hand-over sets reaches the image, never a value that
  // this process inherited.
  ::unsetenv(k_file_variable);
  ::unsetenv(k_probe_variable);
  if (::setenv(k_exe_variable, exe.c_str(), 1) != 0) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  // A leftover of a launcher that was killed (see exec_from_disk()).
  remove_old_leftovers(exe);
  util::SignalCleanup cleanup;
  auto started = exec_from_memory(image, argv.data(), cleanup);
  if (!started.error().cannot_run) {
    LOG_DEBUG(k_log_target, "Cannot start the update image from memory: {}", started.error().text);
    started = exec_from_disk(image, exe, argv.data(), cleanup);
  }
  ::unsetenv(k_exe_variable);
  const NotStarted& not_started = started.error();
  if (not_started.cannot_run) {
    return util::unexpected(
      needs_glibc(fmt::format("the update image cannot start on this system ({})", not_started.text)));
  }
  return util::unexpected(not_started.text);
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

std::optional<std::string> adopt_handover()
{
  const char* const exe = std::getenv(k_exe_variable);
  if (exe == nullptr || *exe == '\0') {
    return std::nullopt;
  }
  std::string path(exe);
  if (const char* const file = std::getenv(k_file_variable);
      file != nullptr && is_handed_over_file(file, path)) {
    ::unlink(file);
  }
  ::unsetenv(k_exe_variable);
  ::unsetenv(k_file_variable);
  return path;
}

} // namespace updater::image
