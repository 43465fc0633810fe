// SPDX-License-Identifier: MIT
#include "updater/libraries/dynamic_library.hpp"

#include <fmt/format.h>

#include <dlfcn.h>

namespace updater {
namespace {

// Turns the loader's null results into error texts; dlerror() clears the message it returns, so it
// is read once, straight after the failing call.
std::string loader_error(const char* soname)
{
  const char* text = ::dlerror();
  return fmt::format("cannot load {}: {}", soname, text != nullptr ? text : "unknown error");
}

} // namespace

util::Expected<DynamicLibrary, std::string> DynamicLibrary::open(const char* soname)
{
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's names out of later loads.
  void* const handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return util::unexpected(loader_error(soname));
  }
  return DynamicLibrary(handle, soname);
}

util::Expected<void*, std::string> DynamicLibrary::lookup(const char* symbol) const
{
  ::dlerror(); // clear a stale error
  void* const address = ::dlsym(m_handle, symbol);
  if (address == nullptr) {
    return util::unexpected(loader_error(m_soname));
  }
  return address;
}

void DynamicLibrary::close()
{
  if (m_handle != nullptr) {
    ::dlclose(m_handle);
    // Makes a second close() harmless.
    m_handle = nullptr;
  }
}

} // namespace updater
