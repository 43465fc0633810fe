// SPDX-License-Identifier: MIT
#include "updater/libraries/curl_api.hpp"

#include "build_info.hpp"
#include "updater/libraries/dynamic_library.hpp"

#include <fmt/format.h>

#include <optional>

namespace updater::curl_api {
namespace {

// Keeps the open library and its function table together in a single slot, which load() fills and
// unload() empties, so a later load() can start afresh. The slot is filled only after every symbol
// has resolved and global initialisation has succeeded; a failure before that closes the library
// again.
struct Loaded
{
  DynamicLibrary library;
  CurlApi api;
};

// The loaded library, if any. The updater runs on the main thread only.
std::optional<Loaded>& loaded()
{
  static std::optional<Loaded> instance;
  return instance;
}

util::Expected<Loaded, std::string> load_library()
{
  TRY_ASSIGN(DynamicLibrary library, DynamicLibrary::open(build_info::k_libcurl_soname));
  CurlApi api;
  // The lambda catches the early returns of TRY, so that a missing symbol reaches the close()
  // below; returning straight from load_library would leave the library loaded, as its destructor
  // does not close it.
  const auto resolved = [&]() -> util::Expected<void, std::string> {
    TRY(library.resolve("curl_global_init", api.global_init));
    TRY(library.resolve("curl_global_cleanup", api.global_cleanup));
    TRY(library.resolve("curl_easy_init", api.easy_init));
    TRY(library.resolve("curl_easy_cleanup", api.easy_cleanup));
    TRY(library.resolve("curl_easy_setopt", api.easy_setopt));
    TRY(library.resolve("curl_easy_perform", api.easy_perform));
    TRY(library.resolve("curl_easy_getinfo", api.easy_getinfo));
    TRY(library.resolve("curl_easy_strerror", api.easy_strerror));
    TRY(library.resolve("curl_slist_append", api.slist_append));
    TRY(library.resolve("curl_slist_free_all", api.slist_free_all));
    return {};
  }();
  if (!resolved) {
    library.close();
    return util::unexpected(resolved.error());
  }
  // Global set-up is not thread-safe; the updater runs on the main thread
  // only.
  if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    // The text is copied before close(), since both easy_strerror and the string it returns belong
    // to the library.
    std::string text = fmt::format("libcurl initialisation failed: {}", api.easy_strerror(code));
    library.close();
    return util::unexpected(std::move(text));
  }
  return Loaded{std::move(library), api};
}

} // namespace

CURLcode allow_https_only(const CurlApi& api, CURL* easy)
{
  // CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR: 7.85.0.
  CURLcode code = api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  if (code == CURLE_OK) {
    return api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (code != CURLE_UNKNOWN_OPTION) {
    return code;
  }
  // CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS: 7.19.4, deprecated since
  // 7.85.0 (hence their numbers here: the header marks the names).
  constexpr auto k_protocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 181);
  constexpr auto k_redirect_protocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 182);
  // easy_setopt is variadic and reads a long for these options, so the argument must have exactly
  // that type.
  const long https = CURLPROTO_HTTPS;
  code = api.easy_setopt(easy, k_protocols, https);
  if (code == CURLE_OK) {
    code = api.easy_setopt(easy, k_redirect_protocols, https);
  }
  return code;
}

util::Expected<const CurlApi*, std::string> load()
{
  auto& slot = loaded();
  if (!slot) {
    // A failure returns here with the slot still empty, so the next call tries again.
    TRY_ASSIGN(Loaded library, load_library());
    slot.emplace(std::move(library));
  }
  return &slot->api;
}

void unload()
{
  auto& slot = loaded();
  if (slot) {
    // The cleanup is the library's own code and must run before close(); the reset then
    // invalidates every table pointer load() gave out.
    slot->api.global_cleanup();
    slot->library.close();
    slot.reset();
  }
}

} // namespace updater::curl_api
