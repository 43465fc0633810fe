// SPDX-License-Identifier: MIT
//
// FileContents holds a file read whole. Small buffers come from malloc;
// from k_mapped_from on, a buffer is an anonymous mapping aligned to a huge
// page and advised to use huge pages: the first touch of every small page
// otherwise costs more than reading a large ignore file itself. m_data
// always points to m_capacity usable bytes, of which m_size are filled.
#include "util/file_contents.hpp"

#include "util/io.hpp"
#include "util/platform.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace util::helper {

namespace {

constexpr std::size_t k_huge_page = std::size_t{2} << 20;
constexpr std::size_t k_mapped_from = std::size_t{256} << 10;

// Ignore files are overwhelmingly ASCII: skip that part eight bytes at a time
// and leave the rest to the full validator.
bool is_valid_utf8_fast(std::string_view bytes)
{
  constexpr std::uint64_t k_high_bits = 0x8080808080808080ULL;
  std::size_t pos = 0;
  while (pos + 8 <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + pos, sizeof(word));
    if ((word & k_high_bits) != 0) {
      break;
    }
    pos += 8;
  }
  return text::is_valid_utf8(bytes.substr(pos));
}

} // namespace

Expected<FileContents, std::string> FileContents::copy_of(std::string_view bytes)
{
  FileContents contents;
  TRY(contents.grow(bytes.size()));
  if (!bytes.empty()) {
    std::memcpy(contents.m_data, bytes.data(), bytes.size());
  }
  contents.m_size = bytes.size();
  return contents;
}

FileContents::FileContents(FileContents&& other) noexcept
  : m_data(std::exchange(other.m_data, nullptr)),
    m_size(std::exchange(other.m_size, 0)),
    m_capacity(std::exchange(other.m_capacity, 0)),
    m_mapping(std::exchange(other.m_mapping, nullptr)),
    m_mapping_size(std::exchange(other.m_mapping_size, 0))
{
}

FileContents& FileContents::operator=(FileContents&& other) noexcept
{
  if (this != &other) {
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_mapping = std::exchange(other.m_mapping, nullptr);
    m_mapping_size = std::exchange(other.m_mapping_size, 0);
  }
  return *this;
}

FileContents::~FileContents()
{
  release();
}

void FileContents::release()
{
  if (m_mapping != nullptr) {
    platform::release_pages(m_mapping, m_mapping_size);
  } else {
    std::free(m_data);
  }
  m_data = nullptr;
  m_mapping = nullptr;
  m_size = m_capacity = m_mapping_size = 0;
}

Expected<void, std::string> FileContents::grow(std::size_t capacity)
{
  FileContents bigger;
  if (capacity < k_mapped_from) {
    bigger.m_data = static_cast<char*>(std::malloc(std::max<std::size_t>(capacity, 1)));
    if (bigger.m_data == nullptr) {
      return unexpected(io::os_error_text(ENOMEM));
    }
  } else {
    const std::size_t length = (capacity + k_huge_page - 1) / k_huge_page * k_huge_page;
    bigger.m_mapping_size = length + k_huge_page;
    bigger.m_mapping = platform::map_pages(bigger.m_mapping_size);
    if (bigger.m_mapping == nullptr) {
      return unexpected(io::os_error_text(errno));
    }
    const auto start = reinterpret_cast<std::uintptr_t>(bigger.m_mapping);
    bigger.m_data = reinterpret_cast<char*>((start + k_huge_page - 1) & ~(k_huge_page - 1));
    platform::advise_huge_pages(bigger.m_data, length);
  }
  bigger.m_capacity = capacity;
  if (m_size > 0) {
    std::memcpy(bigger.m_data, m_data, m_size);
  }
  bigger.m_size = m_size;
  *this = std::move(bigger);
  return {};
}

Expected<FileContents, std::string> read_file_contents(const char* path)
{
  // Opening a FIFO would otherwise wait for a writer, and a device such as
  // /dev/zero never ends: what was opened is looked at before a byte is read.
  io::Fd fd(platform::open_file(path, platform::Open::read));
  if (!fd) {
    return unexpected(io::os_error_text(errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return unexpected(io::os_error_text(errno));
  }
  // A directory goes on to the read, whose error names it.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return unexpected(std::string(k_not_a_regular_file));
  }
  return read_contents(fd.get(), static_cast<std::size_t>(status.st_size));
}

Expected<FileContents, std::string> read_contents(int fd, std::size_t size_hint)
{
  // One read normally takes the whole file and a second one sees its end,
  // but a file that grows is read to its end.
  const std::size_t capacity = size_hint > 0 ? size_hint + 1 : 8192;
  FileContents contents;
  TRY(contents.grow(capacity));
  while (true) {
    if (contents.m_size == contents.m_capacity) {
      TRY(contents.grow(contents.m_capacity * 2));
    }
    const ssize_t got = ::read(fd, contents.m_data + contents.m_size,
                               contents.m_capacity - contents.m_size);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return unexpected(io::os_error_text(errno));
    }
    if (got == 0) {
      break;
    }
    contents.m_size += static_cast<std::size_t>(got);
  }
  if (!is_valid_utf8_fast(contents.view())) {
    return unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return contents;
}

std::uint64_t get_file_size(const char* path)
{
  struct stat status {};
  if (::stat(path, &status) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

} // namespace util::helper
