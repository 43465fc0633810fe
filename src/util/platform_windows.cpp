// SPDX-License-Identifier: MIT
//
// util/platform.hpp on Windows (mingw-w64, msvcrt.dll). Descriptors are the
// C runtime's, in binary mode, so that the code above reads and writes
// bytes as on POSIX. Files are opened through the system (CreateFileW) and
// then given a descriptor: that way a name is UTF-8 whatever the code page,
// and a file stays removable while open (FILE_SHARE_DELETE), which an
// append that failed relies on. Texts cross the system's interfaces as
// UTF-16 and are UTF-8 on this side.
//
// Nothing here loads a DLL beyond kernel32.dll and msvcrt.dll, which every
// process has: start-up stays as cheap as a program's that does nothing.
#include "util/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The C runtime's own split of the command line into wide arguments (the
// one it does for wmain); documented, though no header of mingw-w64
// declares it.
struct StartupInfo
{
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              StartupInfo* info);

namespace util::platform {

namespace {

// `text` in UTF-16; what is not UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view text)
{
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  std::wstring out(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                   L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text)
{
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  std::string out(
    static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
    '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()), nullptr,
                        nullptr);
  return out;
}

// The errno value for a system error code, as the C runtime maps them.
int errno_of(DWORD error)
{
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_PATHNAME:
  case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
  case ERROR_CANNOT_MAKE: return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
  case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
  case ERROR_INVALID_HANDLE: return EBADF;
  default: return EINVAL;
  }
}

HANDLE handle_of(int fd)
{
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// Writes all of `text` to the console `console` as characters.
bool write_console(HANDLE console, std::string_view text)
{
  const std::wstring characters = wide(text);
  std::size_t done = 0;
  while (done < characters.size()) {
    // Old consoles take at most 64 KB a call; a pair of surrogates stays
    // in one.
    DWORD count = static_cast<DWORD>(std::min<std::size_t>(characters.size() - done, 8192));
    if (done + count < characters.size() && IS_HIGH_SURROGATE(characters[done + count - 1])) {
      --count;
    }
    DWORD written = 0;
    if (!::WriteConsoleW(console, characters.data() + done, count, &written, nullptr) || written == 0) {
      errno = errno_of(::GetLastError());
      return false;
    }
    done += written;
  }
  return true;
}

} // namespace

std::vector<std::string> arguments(int argc, char** argv)
{
  int count = 0;
  wchar_t** wide_argv = nullptr;
  wchar_t** wide_env = nullptr;
  StartupInfo info{};
  std::vector<std::string> result;
  if (::__wgetmainargs(&count, &wide_argv, &wide_env, 0, &info) == 0 && wide_argv != nullptr) {
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      result.push_back(narrow(wide_argv[i]));
    }
    return result;
  }
  // The arguments in the code page, then, as the C runtime gave them.
  for (int i = 0; i < argc; ++i) {
    result.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  return result;
}

std::string_view path_separators()
{
  return "\\/";
}

std::string_view executable_suffix()
{
  return ".exe";
}

std::optional<std::string_view> environment(const char* name)
{
  // Each variable is read once and kept, so that the views stay valid. The
  // system's own UTF-16 block: the C runtime's narrow copy is in the code
  // page.
  static std::map<std::string, std::optional<std::string>, std::less<>> s_read;
  auto [it, inserted] = s_read.try_emplace(name);
  if (inserted) {
    const std::wstring wide_name = wide(name);
    std::wstring value(64, L'\0');
    while (true) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
      if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        break;
      }
      if (size < value.size()) {
        value.resize(size);
        it->second = narrow(value);
        break;
      }
      value.resize(size);
    }
  }
  if (!it->second) {
    return std::nullopt;
  }
  return std::string_view(*it->second);
}

Expected<void, int> prepare_standard_descriptors()
{
  for (int fd = 0; fd <= 2; ++fd) {
    // A stream that the process got without a handle is open to the C
    // runtime (its handle is -2) and fails every use with EBADF, as a
    // descriptor opened the other way round does on POSIX. One that is not
    // open at all is taken by the lowest open() to come.
    if (::_get_osfhandle(fd) == -1) {
      const int opened = ::_open("NUL", (fd == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
      if (opened != fd) {
        const int error = opened < 0 ? errno : EBADF;
        if (opened >= 0) {
          ::_close(opened);
        }
        return unexpected(error);
      }
    }
    // Text mode would write "\r\n" for each "\n".
    ::_setmode(fd, _O_BINARY);
  }
  return {};
}

void ignore_file_size_signal() {}

std::ptrdiff_t write_some(int fd, std::string_view data)
{
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    return write_console(handle, data) ? static_cast<std::ptrdiff_t>(data.size()) : -1;
  }
  const int written = ::_write(fd, data.data(), static_cast<unsigned>(std::min<std::size_t>(data.size(), INT_MAX)));
  // A pipe whose reader is gone: EPIPE, as on POSIX with SIGPIPE ignored
  // (Windows has no such signal); the C runtime says EINVAL.
  if (written < 0 && errno == EINVAL && errno_of(::GetLastError()) == EPIPE) {
    errno = EPIPE;
  }
  return written;
}

bool is_terminal(int fd)
{
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
    return false;
  }
  // A console's input: nothing is shown there.
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!::GetConsoleScreenBufferInfo(handle, &screen)) {
    return true;
  }
  // Styles need escape-sequence processing (Windows 10 on); a console
  // without it would show the sequences.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0
         || ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string error_message(int errnum)
{
  char buffer[256];
  if (::strerror_s(buffer, sizeof(buffer), errnum) != 0) {
    return "Unknown error";
  }
  return buffer;
}

std::tm utc_time(std::time_t time)
{
  std::tm utc{};
  ::gmtime_s(&utc, &time);
  return utc;
}

int open_file(const char* path, Open how)
{
  const std::wstring name = wide(path);
  // Attributes too: fstat() reads them.
  DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
  case Open::read:
    access = GENERIC_READ;
    flags |= _O_RDONLY;
    break;
  case Open::append: flags |= _O_WRONLY | _O_APPEND; break;
  case Open::append_new:
    disposition = CREATE_NEW;
    flags |= _O_WRONLY | _O_APPEND;
    break;
  }
  // A new file is writable (of 0666, Windows has the write bit).
  const HANDLE handle =
    ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const DWORD found = ::GetFileAttributesW(name.c_str());
    // A directory is refused as POSIX refuses to read or write one.
    const bool directory = found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
    errno = error == ERROR_ACCESS_DENIED && directory ? EISDIR : errno_of(error);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    ::CloseHandle(handle);
  }
  return fd;
}

bool same_file(int fd, const char* path)
{
  BY_HANDLE_FILE_INFORMATION held;
  if (!::GetFileInformationByHandle(handle_of(fd), &held)) {
    return false;
  }
  const HANDLE named = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION now;
  const bool known = ::GetFileInformationByHandle(named, &now) != 0;
  ::CloseHandle(named);
  return known && now.dwVolumeSerialNumber == held.dwVolumeSerialNumber
         && now.nFileIndexHigh == held.nFileIndexHigh && now.nFileIndexLow == held.nFileIndexLow;
}

Lock try_lock(int fd)
{
  // Windows' locks keep every other process from reading or writing the
  // bytes they cover. Those of the lock byte, far past any file's end, are
  // never read or written: the lock orders tovak's appends and blocks no
  // editor, and no git, from the file.
  OVERLAPPED lock_byte{};
  lock_byte.Offset = 0xFFFFFFFE;
  lock_byte.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock_byte)) {
    return Lock::taken;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Lock::busy : Lock::unsupported;
}

void* map_pages(std::size_t size)
{
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) {
    errno = ENOMEM;
  }
  return pages;
}

void release_pages(void* pages, std::size_t /*size*/)
{
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

void advise_huge_pages(void* /*pages*/, std::size_t /*size*/) {}

} // namespace util::platform
