// SPDX-License-Identifier: MIT
#include "updater/update_image.hpp"

#include "build_info.hpp"
#include "logging/log.hpp"
#include "updater/replace.hpp"
#include "util/file_copy.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/random_name.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include <elf.h>

#include <fcntl.h>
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

// What a wait status says of a probe that did not exit 0.
std::string probe_status_text(int status)
{
  if (WIFSIGNALED(status)) {
    return fmt::format("it was ended by signal {} as it started", WTERMSIG(status));
  }
  return fmt::format("it ended with exit status {} as it started", WEXITSTATUS(status));
}

// Starts the image in `file` in a child process with the probe marker and
// the standard streams on /dev/null (closed where there is none, as in a
// root without /dev), and waits for it. Succeeds if it exited 0.
util::Expected<void, NotStarted> probe(const ImageFile& file, char* const argv[])
{
  // This environment (with no hand-over variable but the executable's, see
  // exec()) and the marker.
  std::string marker = fmt::format("{}=1", k_probe_variable);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    envp.push_back(*variable);
  }
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  // The child writes errno here if exec() fails; a successful one closes it.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return refused(errno);
  }
  const util::io::Fd report(ends[0]);
  util::io::Fd report_write(ends[1]);
  const util::io::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // An ignored SIGCHLD (inherited) would leave no status to wait for.
  struct sigaction child_action{};
  child_action.sa_handler = SIG_DFL;
  struct sigaction saved_action{};
  ::sigaction(SIGCHLD, &child_action, &saved_action);
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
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
  report_write = util::io::Fd();
  int exec_error = 0;
  int status = 0;
  if (child > 0) {
    ssize_t got = 0;
    do {
      got = ::read(report.get(), &exec_error, sizeof(exec_error));
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof(exec_error))) {
      exec_error = 0;
    }
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        exec_error = errno;
        break;
      }
    }
  }
  ::sigaction(SIGCHLD, &saved_action, nullptr);
  if (child < 0) {
    return refused(fork_error);
  }
  if (exec_error != 0) {
    return refused(exec_error);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return {};
  }
  LOG_DEBUG(k_log_target, "The update image's probe failed with wait status {}", status);
  return util::unexpected(NotStarted{true, probe_status_text(status)});
}

// Probes the image in `file`, then replaces this process with it. Returns
// only on failure.
util::Expected<void, NotStarted> probe_and_exec(const ImageFile& file, char* const argv[])
{
  TRY(probe(file, argv));
  exec_file(file, argv, environ);
  return refused(errno);
}

util::Expected<void, NotStarted> exec_from_memory(std::string_view image, char* const argv[])
{
  util::io::Fd file(::memfd_create("tovak-update", MFD_CLOEXEC));
  if (!file) {
    return refused(errno);
  }
  TRY_MAP(util::io::write_all(file.get(), image), refusal);
  return probe_and_exec(ImageFile{file.get(), nullptr}, argv);
}

// exec_from_disk() once its file is made.
util::Expected<void, NotStarted> exec_from_file(std::string_view image,
                                                util::io::Fd& file,
                                                const std::string& path,
                                                char* const argv[])
{
  // Whatever the file-creation mask: the image removes only a file of this
  // mode (see is_handed_over_file).
  if (::fchmod(file.get(), 0700) != 0) {
    return refused(errno);
  }
  TRY_MAP(util::io::write_all(file.get(), image), refusal);
  TRY_MAP(file.close(), refusal);
  const ImageFile image_file{-1, path.c_str()};
  // The probe is not told of the file, so only the real start removes it.
  TRY(probe(image_file, argv));
  if (::setenv(k_file_variable, path.c_str(), 1) != 0) {
    return refused(errno);
  }
  exec_file(image_file, argv, environ);
  return refused(errno);
}

util::Expected<void, NotStarted> exec_from_disk(std::string_view image,
                                                const std::string& exe,
                                                char* const argv[])
{
  TRY_ASSIGN_MAP(auto created, util::create_unique_file(parent_directory(exe), k_file_prefix, 0700),
                 refusal);
  auto& [file, path] = created;
  auto started = exec_from_file(image, file, path, argv);
  ::unsetenv(k_file_variable);
  ::unlink(path.c_str());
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

// Whether `file` can be the image's file that exec_from_disk() made for
// `exe`: named as it names it, in `exe`'s directory, and a regular file of
// this user with mode 0700 (the link itself, if it is one). Anything else,
// such as a value inherited from the environment, is left alone.
bool is_handed_over_file(std::string_view file, const std::string& exe)
{
  const std::string directory = parent_directory(exe) + "/" + k_file_prefix;
  if (!file.starts_with(directory) || file.size() != directory.size() + k_file_random_length) {
    return false;
  }
  const std::string_view random = file.substr(directory.size());
  const auto alphanumeric = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  if (!std::all_of(random.begin(), random.end(), alphanumeric)) {
    return false;
  }
  struct stat status{};
  return ::lstat(std::string(file).c_str(), &status) == 0 && S_ISREG(status.st_mode)
         && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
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
  if (loader && ::access(loader->c_str(), X_OK) != 0) {
    LOG_DEBUG(k_log_target, "No dynamic loader {}: {}", *loader, util::io::os_error_text(errno));
    return util::unexpected(needs_glibc(
      fmt::format("this system has no GNU C library (no {})", util::quoted_os(*loader))));
  }
  return {};
}

util::Expected<std::vector<std::string>, std::string> own_arguments()
{
  const util::io::Fd file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!file) {
    return util::unexpected(util::io::os_error_text(errno));
  }
  std::string text;
  TRY(util::read_pieces(file.get(), [&text](std::string_view piece) -> util::Expected<void, std::string> {
    text.append(piece);
    return {};
  }));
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
  auto started = exec_from_memory(image, argv.data());
  if (!started.error().cannot_run) {
    LOG_DEBUG(k_log_target, "Cannot start the update image from memory: {}", started.error().text);
    started = exec_from_disk(image, exe, argv.data());
  }
  ::unsetenv(k_exe_variable);
  const NotStarted& not_started = started.error();
  if (not_started.cannot_run) {
    return util::unexpected(
      needs_glibc(fmt::format("the update image cannot start on this system ({})", not_started.text)));
  }
  return util::unexpected(not_started.text);
}

bool is_probe()
{
  const char* const marker = std::getenv(k_probe_variable);
  return marker != nullptr && std::strcmp(marker, "1") == 0;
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
