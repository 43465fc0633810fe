// SPDX-License-Identifier: MIT
//
// libcurl, loaded on first use so that no other command pays for it. Only
// `tovak update` needs HTTPS; the catalogue commands start without it.
#pragma once

#include "util/expected.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace updater::curl_api {

// The libcurl functions the updater calls, typed from curl/curl.h, with the
// libcurl version that brought each. The oldest libcurl supported is 7.61
// (the release in RHEL 8), so every function and option used must be that
// old, or have a fallback.
struct CurlApi
{
  decltype(&curl_global_init) global_init = nullptr;       // 7.8
  decltype(&curl_global_cleanup) global_cleanup = nullptr; // 7.8
  decltype(&curl_easy_init) easy_init = nullptr;           // 7.1
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;     // 7.1
  decltype(&curl_easy_setopt) easy_setopt = nullptr;       // 7.1
  decltype(&curl_easy_perform) easy_perform = nullptr;     // 7.1
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;     // 7.4.1
  decltype(&curl_easy_strerror) easy_strerror = nullptr;   // 7.12.0
  decltype(&curl_slist_append) slist_append = nullptr;     // 7.1
  decltype(&curl_slist_free_all) slist_free_all = nullptr; // 7.1
};

// Restricts `easy`, redirects included, to HTTPS: with the protocol names of
// libcurl 7.85 and later, or where libcurl does not know those options
// (CURLE_UNKNOWN_OPTION), with the protocol bits of 7.19.4, which mean the
// same. Returns the first failure of either.
[[nodiscard]] CURLcode allow_https_only(const CurlApi& api, CURL* easy);

// Loads libcurl.so.4 and initialises it unless it is loaded; later calls
// return the same table until unload(). Failure: "cannot load
// libcurl.so.4: ..." or the text of a failed global initialisation.
[[nodiscard]] util::Expected<const CurlApi*, std::string> load();

// Cleans libcurl up and unloads it with the libraries only it needed (TLS
// back ends of other protocols, LDAP, SSH, ...), which return their memory.
// Only when no handle of it exists and no transfer was abandoned half-way
// (a detached resolver thread could still run its code).
void unload();

// An easy handle, cleaned up on destruction.
struct EasyDeleter
{
  const CurlApi* api;
  void operator()(CURL* handle) const { api->easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// A header list, freed on destruction.
struct SlistDeleter
{
  const CurlApi* api;
  void operator()(curl_slist* list) const { api->slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

} // namespace updater::curl_api
