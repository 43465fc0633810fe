// SPDX-License-Identifier: MIT
#include "updater/handover/image_start.hpp"

#include "logging/log.hpp"
#include "updater/handover/variables.hpp"
#include "updater/installation/executable_path.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/random_name.hpp"
#include "util/signal_cleanup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace updater::image {
namespace {

constexpr const char* k_log_target = "tovak::updater";
// The image's file on disk: this prefix and six letters and digits.
constexpr const char* k_file_prefix = ".tovak.__update__";
constexpr std::size_t k_file_random_length = 6;
// A file of the image's that is older than this was left by a launcher that
// SIGKILL ended before the image started: a live launcher's file is younger
// than the probe's deadline.
constexpr std::time_t k_leftover_age_seconds = 60;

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

// The status of `file` if is_handed_over_file() holds for it.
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

} // namespace

util::Expected<void, NotStarted> start_image(std::string_view image,
                                             const std::string& exe,
                                             char* const argv[])
{
  util::SignalCleanup cleanup;
  auto started = exec_from_memory(image, argv, cleanup);
  if (!started.error().cannot_run) {
    LOG_DEBUG(k_log_target, "Cannot start the update image from memory: {}", started.error().text);
    started = exec_from_disk(image, exe, argv, cleanup);
  }
  return started;
}

bool is_handed_over_file(std::string_view file, const std::string& exe)
{
  return handed_over_file_status(file, exe).has_value();
}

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

} // namespace updater::image
