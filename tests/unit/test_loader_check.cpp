// SPDX-License-Identifier: MIT
#include "updater/handover/loader_check.hpp"

#include "build_info.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <elf.h>

namespace {

// The start of every text that says `update` cannot run here, with the
// oldest C library the build makes the image for.
const std::string needs_glibc = "update needs the GNU C library (glibc " +
                                std::string(build_info::k_glibc_floor) +
                                " or later) with libcurl, libarchive and libsodium, and";

// The bytes of a 64-bit ELF executable whose only program header asks for
// the dynamic loader `loader` (none: no such header).
std::string executable_asking_for(const char* loader)
{
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_phoff = sizeof(header);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  Elf64_Phdr segment{};
  segment.p_type = loader != nullptr ? PT_INTERP : PT_LOAD;
  segment.p_offset = sizeof(header) + sizeof(segment);
  segment.p_filesz = loader != nullptr ? std::strlen(loader) + 1 : 0;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
  bytes.append(reinterpret_cast<const char*>(&segment), sizeof(segment));
  if (loader != nullptr) {
    bytes.append(loader, std::strlen(loader) + 1);
  }
  return bytes;
}

TEST(UpdateImageLoader, IsReadFromTheProgramHeaders)
{
  const std::string asking = executable_asking_for("/lib64/ld-linux-x86-64.so.2");
  EXPECT_EQ(updater::image::interpreter(asking), "/lib64/ld-linux-x86-64.so.2");
  EXPECT_EQ(updater::image::interpreter(executable_asking_for(nullptr)), std::nullopt);
  // Cut short anywhere, or no ELF file: no loader, and no reading past the
  // end.
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, sizeof(Elf64_Ehdr),
                                 sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr) + 3}) {
    EXPECT_EQ(updater::image::interpreter(asking.substr(0, size)), std::nullopt) << size;
  }
  EXPECT_EQ(updater::image::interpreter(std::string(200, 'x')), std::nullopt);
}

TEST(UpdateImageLoader, AMissingLoaderIsAFailureThatNamesTheCLibrary)
{
  EXPECT_TRUE(updater::image::check_loader(executable_asking_for(nullptr)));
  // This test program's own loader exists.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string own((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(updater::image::interpreter(own));
  EXPECT_TRUE(updater::image::check_loader(own));

  const auto missing = updater::image::check_loader(executable_asking_for("/nonexistent/ld.so.2"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            needs_glibc + " this system has no GNU C library (no \"/nonexistent/ld.so.2\")");
}

} // namespace
