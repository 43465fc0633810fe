// SPDX-License-Identifier: MIT
//
// Blocking HTTPS GET with the policy of the updater: server certificates
// verified against the certificate variables, HTTPS only (also after
// redirects), at most ten redirects in a row, 30 seconds to open each
// connection and 30 seconds at most without a byte received (a slow download
// may take longer as a whole), the body streamed to the caller in pieces of
// at most 8 KiB.
//
// The client behind get(), set_certificate_variables() and unload_client()
// is libcurl's (http_curl.cpp); the rest (http.cpp) does not depend on it.
#pragma once

#include "util/expected.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::http {

inline constexpr std::size_t k_piece_size = 8192;
inline constexpr long k_max_redirects = 10;
// Seconds a connection may take to open, and a transfer may go without
// receiving a byte, before the request fails.
inline constexpr long k_timeout_seconds = 30;

struct Header
{
  std::string name;
  std::string value;
};

// The head of the final response (the one not followed as a redirect).
struct ResponseHead
{
  long status = 0;
  // The announced size: "content-length" as a decimal number (a leading "+"
  // allowed); 0 when absent or anything else.
  std::uint64_t content_length = 0;
};

enum class ErrorKind
{
  // No final response arrived: the client could not be set up, or the
  // connection, TLS, a redirect or a time-out ended it first.
  transport,
  // The final response's body could not be received completely.
  body,
  // The body handler refused a piece.
  sink,
};

struct Error
{
  ErrorKind kind;
  std::string text;
};

// Called once with the final response's head; returning false ends the
// exchange without reading the body.
using HeadHandler = std::function<bool(const ResponseHead&)>;
// Called with each piece of the body, in order; an error text ends the
// exchange.
using BodyHandler = std::function<util::Expected<void, std::string>(std::string_view)>;

// The certificate step before each client: SSL_CERT_FILE becomes
// "/etc/ssl/certs/ca-certificates.crt" and SSL_CERT_DIR "/etc/ssl/certs",
// each only when not set at all (an empty value is left alone).
void set_certificate_variables();

// Sends one GET request to `url` with `headers` through a new client and
// streams the answer to the handlers. Returns the final head, also when
// `on_head` declined the body.
[[nodiscard]] util::Expected<ResponseHead, Error> get(const std::string& url,
                                                      const std::vector<Header>& headers,
                                                      const HeadHandler& on_head,
                                                      const BodyHandler& on_body);

// A response whose body was kept in memory.
struct Response
{
  ResponseHead head;
  // Empty unless the status is between 200 and 299: other bodies are not
  // read.
  std::string body;
};

// Like get(), keeping the body of a successful answer in memory. A body of
// more than `limit` bytes ends the exchange with the sink error "<what>
// larger than <limit> bytes".
[[nodiscard]] util::Expected<Response, Error> get_into_memory(const std::string& url,
                                                              const std::vector<Header>& headers,
                                                              std::size_t limit,
                                                              std::string_view what);

// Unloads the HTTP client library after the last request of a run, so that
// the steps that follow do not carry its memory. Only after exchanges that
// completed (successfully or with an error status): an exchange abandoned
// half-way may leave a resolver thread running in the library.
void unload_client();

// The user-agent of every request of the updater: "tovak/<version>".
[[nodiscard]] std::string user_agent();

// Whether `a` and `b` name the same header: header names ignore ASCII case.
[[nodiscard]] bool same_header_name(std::string_view a, std::string_view b);

// Whether `headers` hold one named `name` (header names ignore ASCII case).
[[nodiscard]] bool has_header(const std::vector<Header>& headers, std::string_view name);

// The value of a "content-length" header as ResponseHead counts it.
[[nodiscard]] std::uint64_t parse_content_length(std::string_view value);

} // namespace updater::http
