// SPDX-License-Identifier: MIT
//
// Reading a descriptor up to a cap: what a reader of a file whose size it
// bounds takes in.
#include "util/io.hpp"
#include "util/platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// The bytes that read_up_to gives of a file of `size` bytes, under `limit`,
// made room for `expected` first.
std::string read_file_of(std::size_t size, std::size_t limit, std::size_t expected)
{
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  const std::filesystem::path path =
    std::filesystem::temp_directory_path() / ("tovak-read-up-to-" + std::to_string(std::random_device{}()));
  std::ofstream(path, std::ios::binary) << bytes;
  auto read = [&] {
    const util::io::Fd fd(util::platform::open_file(path.string().c_str(), util::platform::Open::read));
    EXPECT_TRUE(fd);
    return util::io::read_up_to(fd.get(), limit, expected);
  }();
  std::filesystem::remove(path);
  const std::string got = read.value_or("(the read failed)");
  EXPECT_EQ(got, bytes.substr(0, limit + 1));
  return got;
}

} // namespace

TEST(ReadUpTo, ReadsToTheEndOrOneBytePastTheLimit)
{
  struct Case
  {
    std::size_t size, limit, expected, got;
  };
  const Case cases[] = {
    {0, 0, 0, 0},
    {0, 10, 0, 0},
    {1, 0, 0, 1},
    {5, 10, 0, 5},
    {10, 10, 0, 10},
    {11, 10, 0, 11},
    {100000, 10, 0, 11},
    {10, 10, 10, 10},
    {10, 10, 3, 10},        // the file grew since its size was taken
    {100000, 256, 40, 257},
    {3, 10, 1000, 3},       // it shrank
    {100000, 200000, 100000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", limit " << c.limit << ", expected " << c.expected);
    EXPECT_EQ(read_file_of(c.size, c.limit, c.expected).size(), c.got);
  }
}

TEST(ReadUpTo, FailsWithTheErrnoOfTheRead)
{
  const auto read = util::io::read_up_to(-1, 10);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), EBADF);
}
