// SPDX-License-Identifier: MIT
//
// Loading a shared library at run time and resolving its functions into
// pointers typed from the library's own headers.
#pragma once

#include "util/expected.hpp"

#include <string>
#include <utility>

namespace updater {

// A library opened with dlopen. It stays loaded until close() is called:
// its functions may be referenced from anywhere until then.
class DynamicLibrary
{
public:
  // Opens `soname` (e.g. "libcurl.so.4"). Failure: "cannot load <soname>: "
  // and the loader's text.
  [[nodiscard]] static util::Expected<DynamicLibrary, std::string> open(const char* soname);

  // Dropping the object leaves the library loaded; only close() unloads it.
  DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_soname(other.m_soname)
  {
  }
  DynamicLibrary& operator=(DynamicLibrary&&) = delete;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary() = default;

  // Resolves `symbol` into `function`, whose type comes from the library's
  // header, e.g. decltype(&curl_easy_init). Failure as for open().
  template<typename Function>
  [[nodiscard]] util::Expected<void, std::string> resolve(const char* symbol,
                                                          Function& function) const
  {
    TRY_ASSIGN(void* const address, lookup(symbol));
    // POSIX guarantees that an object pointer from dlsym converts to a
    // function pointer.
    function = reinterpret_cast<Function>(address);
    return {};
  }

  // Unloads the library (as far as the loader does: libraries that pinned
  // themselves stay). Nothing of it may be used afterwards.
  void close();

private:
  DynamicLibrary(void* handle, const char* soname)
    : m_handle(handle)
    , m_soname(soname)
  {
  }
  [[nodiscard]] util::Expected<void*, std::string> lookup(const char* symbol) const;

  void* m_handle;
  const char* m_soname;
};

} // namespace updater
