// SPDX-License-Identifier: MIT
//
// The options that depend on the libcurl version, against a stand-in for
// curl_easy_setopt that knows only the options of a chosen version.
#include "updater/libraries/curl_api.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the stand-in was given: each accepted option with its value as text.
std::vector<std::pair<long, std::string>> g_accepted;
// Options the stand-in refuses as unknown, and the one it fails with
// another code.
std::set<long> g_unknown;
long g_failing = -1;

// The signature is curl_easy_setopt's, whose last named parameter is an
// enumeration (an int in every ABI tovak runs on), which clang warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
CURLcode fake_setopt(CURL* /*easy*/, CURLoption option, ...)
{
  std::va_list arguments;
  va_start(arguments, option);
  std::string value;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    value = std::to_string(va_arg(arguments, long));
  } else {
    value = va_arg(arguments, const char*);
  }
  va_end(arguments);
  if (g_unknown.contains(option)) {
    return CURLE_UNKNOWN_OPTION;
  }
  if (option == g_failing) {
    return CURLE_OUT_OF_MEMORY;
  }
  g_accepted.emplace_back(option, value);
  return CURLE_OK;
}
#pragma GCC diagnostic pop

// CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS by number: the header marks
// their names deprecated.
constexpr long k_protocols = CURLOPTTYPE_LONG + 181;
constexpr long k_redirect_protocols = CURLOPTTYPE_LONG + 182;

TEST(CurlOptions, HttpsOnlyWithWhatTheLibraryKnows)
{
  const std::string https_bit = std::to_string(CURLPROTO_HTTPS);
  struct Case
  {
    const char* library;
    std::set<long> unknown;
    long failing;
    CURLcode code;
    std::vector<std::pair<long, std::string>> accepted;
  };
  const Case cases[] = {
    {"7.85 and later: protocol names",
     {},
     -1,
     CURLE_OK,
     {{CURLOPT_PROTOCOLS_STR, "https"}, {CURLOPT_REDIR_PROTOCOLS_STR, "https"}}},
    {"older: the protocol bits",
     {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR},
     -1,
     CURLE_OK,
     {{k_protocols, https_bit}, {k_redirect_protocols, https_bit}}},
    // Any other failure of the new option is the transfer's failure: the
    // library knows it and refused the value.
    {"a failure other than an unknown option",
     {},
     CURLOPT_PROTOCOLS_STR,
     CURLE_OUT_OF_MEMORY,
     {}},
    {"a failure of the redirect option",
     {},
     CURLOPT_REDIR_PROTOCOLS_STR,
     CURLE_OUT_OF_MEMORY,
     {{CURLOPT_PROTOCOLS_STR, "https"}}},
    {"a failure of the old redirect option",
     {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR},
     k_redirect_protocols,
     CURLE_OUT_OF_MEMORY,
     {{k_protocols, https_bit}}},
  };
  updater::curl_api::CurlApi api;
  api.easy_setopt = fake_setopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    g_accepted.clear();
    g_unknown = c.unknown;
    g_failing = c.failing;
    EXPECT_EQ(updater::curl_api::allow_https_only(api, nullptr), c.code);
    EXPECT_EQ(g_accepted, c.accepted);
  }
}

} // namespace
