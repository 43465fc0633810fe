// SPDX-License-Identifier: MIT
//
// What the fuzz targets share: a private scratch directory that the process
// works in, whole-file reads and writes, and a check that stops the run
// (a crash libFuzzer records) when a property of the code under test fails.
//
// Every target is run with its output descriptors closed by libFuzzer
// (-close_fd_mask=3, see fuzz/CMakeLists.txt and bench/fuzz): what the code
// prints costs nothing, and libFuzzer's own report still reaches the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// The input of one run.
[[nodiscard]] inline std::string_view bytes(const std::uint8_t* data, std::size_t size)
{
  return {reinterpret_cast<const char*>(data), size};
}

// Creates a fresh directory under $TMPDIR (or /tmp), makes it the current
// directory and removes it with everything in it when the process exits.
// Returns its absolute path. Call once, from LLVMFuzzerInitialize.
const std::string& enter_scratch_directory(std::string_view purpose);

// Writes `contents` to `path`, replacing the file. Stops the run on failure:
// a scratch directory that cannot be written to is no finding.
void write_file(const std::string& path, std::string_view contents);

// The contents of `path`, or nothing when it does not exist.
[[nodiscard]] std::optional<std::string> read_file(const std::string& path);

// The names in directory `path` ("." and ".." left out), sorted.
[[nodiscard]] std::string list_directory(const std::string& path);

// Removes `path` and everything below it; a missing path is fine.
void remove_tree(const std::string& path);

// Reports `what` with the input's size and aborts.
[[noreturn]] void fail(std::string_view what);

} // namespace fuzz

// Aborts the run, which libFuzzer records as a crash with its reproducer,
// when `condition_` does not hold.
#define FUZZ_CHECK(condition_)                                                                     \
  do {                                                                                             \
    if (!(condition_)) {                                                                           \
      ::fuzz::fail(#condition_);                                                                   \
    }                                                                                              \
  } while (false)
