// SPDX-License-Identifier: MIT
#include "updater/verification/digest.hpp"
#include "util/quote.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace {

// `contents` in a file of its own, removed at the end of the test.
class TempFile
{
public:
  explicit TempFile(std::string_view contents)
    : m_path(testing::TempDir() + "tovak-digest-test-" + std::to_string(++s_count))
  {
    std::ofstream(m_path, std::ios::binary) << contents;
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  const std::string& path() const { return m_path; }

private:
  static inline int s_count = 0;
  std::string m_path;
};

} // namespace

TEST(ReleaseDigest, ReadsSha256AndLeavesOtherAlgorithms)
{
  const std::string lower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  std::string upper = lower;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The algorithm's name in any letter case, blanks around the name and the
  // digits.
  for (const std::string& sha256 :
       {"sha256:" + lower, "sha256:" + upper, "SHA256:" + lower, "Sha256:" + upper, " sha256:" + lower,
        "sha256:" + lower + " ", "\t SHA256:" + upper + "\t ", "sha256 : " + lower}) {
    EXPECT_EQ(updater::read_sha256_digest(sha256), lower) << sha256;
  }
  // Nothing to check against: another algorithm, or no algorithm's name.
  for (const std::string& other : {std::string("sha512:abc"), "md5:" + lower, "SHA512:" + lower + lower, lower,
                                   " " + lower, std::string(), std::string(" "), "sha-256:" + lower,
                                   "sha256" + lower}) {
    const auto read = updater::read_sha256_digest(other);
    ASSERT_TRUE(read) << other;
    EXPECT_EQ(*read, std::nullopt) << other;
  }
  for (const std::string& malformed :
       {std::string("sha256:"), "sha256:" + lower.substr(1), "sha256:" + lower + "0", "sha256:" + lower + "\n",
        "sha256: " + lower.substr(1), "sha256:" + lower.substr(1) + "g", "SHA256:" + lower.substr(1),
        " Sha256:" + lower + "0 ", "sha256:" + lower + "\r"}) {
    const auto read = updater::read_sha256_digest(malformed);
    ASSERT_FALSE(read) << malformed;
    EXPECT_EQ(read.error(), "malformed sha256 digest: " + util::quoted(malformed)) << read.error();
  }
}

TEST(ReleaseDigest, HashesTheFileWithSha256)
{
  // The SHA-256 of "test", and of 200 KiB of zeros, as sha256sum gives them.
  const TempFile small("test");
  EXPECT_EQ(updater::file_sha256(small.path()),
            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  const TempFile large(std::string(200 * 1024, '\0'));
  EXPECT_EQ(updater::file_sha256(large.path()),
            "8eafc7bd411c1f02b9e972a83d2b0a4164eefc5ef51e6b63ad7acc78be4ad44f");
  // The name comes from the release service: quoted, so that no control
  // character of it reaches the terminal.
  const std::pair<std::string, std::string> names[] = {
    {"f.tar.gz", "\"f.tar.gz\""},
    {"f\x1b]0;PWNED\a\x1b[2J", "\"f\\u{1b}]0;PWNED\\u{7}\\u{1b}[2J\""},
    {"f\n更新成功！新版本: 9.9.9\n", "\"f\\n更新成功！新版本: 9.9.9\\n\""},
  };
  for (const auto& [name, shown] : names) {
    const auto mismatch = updater::check_sha256(small.path(), name, std::string(64, '0'));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().render(),
              "UpdateError: Checksum mismatch for " + shown + ": expected " + std::string(64, '0')
                + ", got 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  }
}
