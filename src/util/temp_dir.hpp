// SPDX-License-Identifier: MIT
//
// The private working directory of one update.
#pragma once

#include "util/expected.hpp"

#include <string>

namespace util {

// A new directory ".tmpXXXXXX" (six random letters and digits) in the
// system's temporary directory ($TMPDIR when set and not empty, else /tmp),
// readable by its owner only (0700). Removed with everything in it when
// dropped; a failure to remove it is ignored.
class TempDir
{
public:
  // Failure: "cannot create a temporary directory in <quoted base>: " and
  // the operating system's error text.
  [[nodiscard]] static Expected<TempDir, std::string> create();

  TempDir(TempDir&& other) noexcept
    : m_path(std::move(other.m_path))
  {
    other.m_path.clear();
  }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::string& path() const { return m_path; }

private:
  explicit TempDir(std::string path)
    : m_path(std::move(path))
  {
  }

  std::string m_path;
};

} // namespace util
