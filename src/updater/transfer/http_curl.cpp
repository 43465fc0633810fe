// SPDX-License-Identifier: MIT
//
// The HTTP client of http.hpp on libcurl, loaded with dlopen on the first
// request (libraries/curl_api.hpp). Each option it sets carries the libcurl
// version that brought it.
#include "updater/transfer/http.hpp"

#include "updater/libraries/curl_api.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

namespace updater::http {
namespace {

using curl_api::CurlApi;

std::string_view trim_header_space(std::string_view text)
{
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// One GET exchange, driven by libcurl's callbacks. libcurl hands over the
// header lines of every response, redirects included; the head handler sees
// only the final one.
class Exchange
{
public:
  Exchange(const CurlApi& api, CURL* easy, const HeadHandler& on_head, const BodyHandler& on_body)
    : m_api(api)
    , m_easy(easy)
    , m_on_head(on_head)
    , m_on_body(on_body)
  {
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self)
  {
    return static_cast<Exchange*>(self)->on_header_line(std::string_view(data, size * count));
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* self)
  {
    return static_cast<Exchange*>(self)->on_body_data(std::string_view(data, size * count));
  }

  [[nodiscard]] util::Expected<ResponseHead, Error> finish(CURLcode code, const char* error_buffer)
  {
    if (code == CURLE_OK) {
      if (!m_final) {
        end_of_head();
      }
      return m_head;
    }
    if (m_declined) {
      return m_head;
    }
    if (m_sink_error) {
      return util::unexpected(Error{ErrorKind::sink, std::move(*m_sink_error)});
    }
    const ErrorKind kind = m_final ? ErrorKind::body : ErrorKind::transport;
    return util::unexpected(Error{kind, describe(code, error_buffer)});
  }

  [[nodiscard]] std::string describe(CURLcode code, const char* error_buffer) const
  {
    const std::string_view summary = m_api.easy_strerror(code);
    const std::string_view detail = error_buffer;
    if (detail.empty()) {
      return std::string(summary);
    }
    if (detail.find(summary) != std::string_view::npos) {
      return std::string(detail);
    }
    return fmt::format("{}: {}", summary, detail);
  }

private:
  std::size_t on_header_line(std::string_view line)
  {
    if (m_final) {
      return line.size(); // trailers
    }
    if (line.starts_with("HTTP/")) {
      m_has_location = false;
      m_content_length.reset();
      return line.size();
    }
    if (trim_header_space(line).empty()) {
      return end_of_head() ? line.size() : 0;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = trim_header_space(line.substr(0, colon));
      const std::string_view value = trim_header_space(line.substr(colon + 1));
      if (same_header_name(name, "location")) {
        m_has_location = true;
      } else if (same_header_name(name, "content-length") && !m_content_length) {
        m_content_length = parse_content_length(value);
      }
    }
    return line.size();
  }

  // Decides at the end of a head whether it is the final one; returns false
  // when the exchange should stop here.
  bool end_of_head()
  {
    long status = 0;
    m_api.easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status); // 7.10.8
    // Informational answers and redirects that libcurl is about to follow
    // are not final; neither is a proxy's answer to CONNECT (status 0 here).
    const bool followed = status / 100 == 3 && m_has_location;
    if (status < 200 || followed) {
      return true;
    }
    m_final = true;
    m_head = ResponseHead{status, m_content_length.value_or(0)};
    if (!m_on_head(m_head)) {
      m_declined = true;
      return false;
    }
    return true;
  }

  std::size_t on_body_data(std::string_view data)
  {
    if (!m_final && !end_of_head()) {
      return CURL_WRITEFUNC_ERROR;
    }
    const std::size_t size = data.size();
    while (!data.empty()) {
      const std::string_view piece = data.substr(0, k_piece_size);
      if (auto accepted = m_on_body(piece); !accepted) {
        m_sink_error = std::move(accepted).error();
        return CURL_WRITEFUNC_ERROR;
      }
      data.remove_prefix(piece.size());
    }
    return size;
  }

  const CurlApi& m_api;
  CURL* m_easy;
  const HeadHandler& m_on_head;
  const BodyHandler& m_on_body;
  bool m_has_location = false;
  std::optional<std::uint64_t> m_content_length;
  bool m_final = false;
  bool m_declined = false;
  ResponseHead m_head;
  std::optional<std::string> m_sink_error;
};

// Sets one option; the first failure is kept in `code`.
template<typename Value>
void set_option(const CurlApi& api, CURL* easy, CURLcode& code, CURLoption option, Value value)
{
  if (code == CURLE_OK) {
    code = api.easy_setopt(easy, option, value);
  }
}

// The certificate variables are read here because libcurl does not read
// them itself; an empty or unset one means no such location.
const char* certificate_variable(const char* name)
{
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

void set_certificate_variables()
{
  // setenv with overwrite 0 leaves a set variable alone, even an empty one.
  ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 0);
  ::setenv("SSL_CERT_DIR", "/etc/ssl/certs", 0);
}

void unload_client()
{
  curl_api::unload();
}

util::Expected<ResponseHead, Error> get(const std::string& url,
                                        const std::vector<Header>& headers,
                                        const HeadHandler& on_head,
                                        const BodyHandler& on_body)
{
  const auto loaded = curl_api::load();
  if (!loaded) {
    return util::unexpected(Error{ErrorKind::transport, loaded.error()});
  }
  const CurlApi& api = **loaded;

  const curl_api::Easy easy(api.easy_init(), curl_api::EasyDeleter{&api});
  if (!easy) {
    return util::unexpected(Error{ErrorKind::transport, "cannot create an HTTP client"});
  }
  curl_api::Slist header_list(nullptr, curl_api::SlistDeleter{&api});
  for (const Header& header : headers) {
    const std::string line = fmt::format("{}: {}", header.name, header.value);
    curl_slist* const extended = api.slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) {
      return util::unexpected(Error{ErrorKind::transport, "cannot build the request headers"});
    }
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  Exchange exchange(api, easy.get(), on_head, on_body);
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* const handle = easy.get();
  CURLcode code = CURLE_OK;
  // Each option with the libcurl version that brought it (7.61 is the
  // oldest supported, see curl_api.hpp).
  set_option(api, handle, code, CURLOPT_ERRORBUFFER, static_cast<char*>(error_buffer)); // 7.1
  set_option(api, handle, code, CURLOPT_URL, url.c_str());                              // 7.1
  set_option(api, handle, code, CURLOPT_HTTPGET, 1L);                                   // 7.8.1
  set_option(api, handle, code, CURLOPT_NOSIGNAL, 1L);                                  // 7.10
  // HTTPS only, redirects included: a redirect may not drop to plain HTTP.
  if (code == CURLE_OK) {
    code = curl_api::allow_https_only(api, handle);
  }
  set_option(api, handle, code, CURLOPT_FOLLOWLOCATION, 1L);             // 7.1
  set_option(api, handle, code, CURLOPT_MAXREDIRS, k_max_redirects);     // 7.5
  // A transfer fails once it stalls, not after a fixed time: a large
  // download on a slow link is still making progress.
  set_option(api, handle, code, CURLOPT_CONNECTTIMEOUT, k_timeout_seconds); // 7.7
  set_option(api, handle, code, CURLOPT_LOW_SPEED_LIMIT, 1L);               // 7.1
  set_option(api, handle, code, CURLOPT_LOW_SPEED_TIME, k_timeout_seconds); // 7.1
  set_option(api, handle, code, CURLOPT_SSL_VERIFYPEER, 1L);                // 7.4.2
  set_option(api, handle, code, CURLOPT_SSL_VERIFYHOST, 2L);                // 7.8.1
  set_option(api, handle, code, CURLOPT_CAINFO, certificate_variable("SSL_CERT_FILE")); // 7.4.2
  set_option(api, handle, code, CURLOPT_CAPATH, certificate_variable("SSL_CERT_DIR"));  // 7.9.8
  set_option(api, handle, code, CURLOPT_HTTPHEADER, header_list.get());                 // 7.1
  set_option(api, handle, code, CURLOPT_HEADERFUNCTION, &Exchange::header_callback);    // 7.7.2
  set_option(api, handle, code, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));     // 7.10
  set_option(api, handle, code, CURLOPT_WRITEFUNCTION, &Exchange::write_callback);      // 7.1
  set_option(api, handle, code, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));      // 7.9.7
  if (code != CURLE_OK) {
    return util::unexpected(Error{ErrorKind::transport, exchange.describe(code, error_buffer)});
  }
  return exchange.finish(api.easy_perform(handle), error_buffer);
}

} // namespace updater::http
