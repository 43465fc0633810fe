// SPDX-License-Identifier: MIT
#include "updater/failure.hpp"
#include "updater/http.hpp"

#include <gtest/gtest.h>

using updater::FailureKind;
using updater::UpdateFailure;

// Pins how the updater renders a failure as text and how it turns a Content-Length value into a
// number. Both tests run a table of inputs through one call, so neither a network nor a real
// update is needed.
TEST(UpdateFailure, RendersThePrefixOfItsKind)
{
  const std::pair<UpdateFailure, const char*> cases[] = {
    {{FailureKind::update, "Update aborted"}, "UpdateError: Update aborted"},
    {{FailureKind::network, "Download request failed with status: 404"},
     "NetworkError: Download request failed with status: 404"},
    {{FailureKind::release, "No releases found"}, "ReleaseError: No releases found"},
    {{FailureKind::io, "Permission denied (os error 13)"},
     "IoError: Permission denied (os error 13)"},
    {{FailureKind::zip, "specified file not found in archive"},
     "ZipError: specified file not found in archive"},
    {{FailureKind::transport, "cannot load libcurl.so.4: x"},
     "CurlError: cannot load libcurl.so.4: x"},
  };
  for (const auto& [failure, text] : cases) {
    EXPECT_EQ(failure.render(), text);
  }
}

TEST(HttpHead, ContentLength)
{
  // One optional "+" and decimal digits up to the largest 64-bit value are read. One above that
  // gives 0 rather than wrapping, as malformed text does, so a caller cannot tell these from a
  // real "0".
  const std::pair<const char*, std::uint64_t> cases[] = {
    {"1234", 1234},
    {"+1234", 1234},
    {"0", 0},
    {"007", 7},
    {"18446744073709551615", 18446744073709551615ull},
    {"18446744073709551616", 0},
    {"", 0},
    {"+", 0},
    {"-5", 0},
    {"12a", 0},
    {"1 2", 0},
    {"++1", 0},
    {"0x10", 0},
  };
  for (const auto& [value, length] : cases) {
    EXPECT_EQ(updater::http::parse_content_length(value), length) << value;
  }
}
