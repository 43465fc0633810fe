// SPDX-License-Identifier: MIT
#include "updater/handover/loader_check.hpp"

#include "build_info.hpp"
#include "logging/log.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include <elf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater::image {
namespace {

constexpr const char* k_log_target = "tovak::updater";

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

std::string needs_glibc(std::string_view why)
{
  return fmt::format("update needs the GNU C library (glibc {} or later) with libcurl, "
                     "libarchive and libsodium, and {}",
                     build_info::k_glibc_floor, why);
}

} // namespace updater::image
