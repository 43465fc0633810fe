// SPDX-License-Identifier: MIT
#include "updater/installation/replace.hpp"

#include "updater/installation/executable_path.hpp"
#include "util/file_copy.hpp"
#include "util/io.hpp"
#include "util/random_name.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {
namespace {

using util::io::os_error_text;

// Removes a file when dropped, unless kept.
class RemoveOnDrop
{
public:
  explicit RemoveOnDrop(std::string path)
    : m_path(std::move(path))
  {
  }
  RemoveOnDrop(const RemoveOnDrop&) = delete;
  RemoveOnDrop& operator=(const RemoveOnDrop&) = delete;
  ~RemoveOnDrop()
  {
    if (!m_kept) {
      ::unlink(m_path.c_str());
    }
  }
  void keep() { m_kept = true; }
  [[nodiscard]] const std::string& path() const { return m_path; }

private:
  std::string m_path;
  bool m_kept = false;
};

util::Expected<std::string, std::string> canonical_path(const std::string& path)
{
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    return util::unexpected(os_error_text(errno));
  }
  return std::string(resolved.get());
}

// Makes the renames in `directory` durable. Best effort: whether or not the
// rename reaches the disk, the file under the name is whole (the old one or
// the new one), and the executable has been replaced either way.
void sync_directory(const std::string& directory)
{
  const util::io::Fd handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle) {
    ::fsync(handle.get());
  }
}

} // namespace

util::Expected<void, std::string> replace_running_executable(const std::string& new_executable,
                                                             const std::string& executable)
{
  TRY_ASSIGN(const std::string exe, canonical_path(executable));

  struct stat exe_status
  {};
  if (::stat(exe.c_str(), &exe_status) != 0) {
    return util::unexpected(os_error_text(errno));
  }

  const std::string directory = parent_directory(exe);
  const std::string_view stem = file_stem(std::string_view(exe).substr(exe.rfind('/') + 1));
  const std::string prefix = util::text::is_valid_utf8(stem) ? "." + std::string(stem) + ".__temp__"
                                                             : std::string(".__temp__");

  TRY_ASSIGN(auto created, util::create_unique_file(directory, prefix, 0600));
  util::io::Fd output = std::move(created.first);
  RemoveOnDrop temporary(std::move(created.second));

  const util::io::Fd input(::open(new_executable.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input) {
    return util::unexpected(os_error_text(errno));
  }
  TRY(util::copy_file_contents(input.get(), output.get()));
  if (::fchmod(output.get(), exe_status.st_mode & 07777) != 0) {
    return util::unexpected(os_error_text(errno));
  }
  // On disk before its name is: a crash after the rename must not leave an
  // empty or partial executable under the old name.
  if (::fsync(output.get()) != 0) {
    return util::unexpected(os_error_text(errno));
  }
  TRY(output.close());

  if (::rename(temporary.path().c_str(), exe.c_str()) != 0) {
    return util::unexpected(os_error_text(errno));
  }
  temporary.keep();
  sync_directory(directory);
  return {};
}

} // namespace updater
