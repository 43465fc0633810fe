// SPDX-License-Identifier: MIT
//
// How long one `local` or `add` takes, for any ignore file and values: the
// input is the file's content, then a NUL byte, then the values, one a line
// (a NUL ends a value too, as it ends an argument). An input whose values
// are not UTF-8, which the command line refuses, is passed over.
// With a first value "add", the others are type keys and the append is that
// of `add`, else they are the values of `local`. The whole append runs: the
// file is read, merged with the values and appended to.
//
// The time is handed to libFuzzer as coverage, one branch per doubling, so
// that it keeps and grows the inputs that take longer. Each input that is the slowest so far is
// written to the directory that TOVAK_FUZZ_SLOWEST names, if any, as
// slowest-<microseconds>-<size>; bench/fuzz sets it. Appends must not fail.
#include "support.hpp"

#include "cli/cmd.hpp"
#include "core/core.hpp"
#include "core/file_state.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What mark_bucket writes, so that its branches stay apart.
volatile unsigned g_bucket = 0;

// A branch of its own for each bucket, which libFuzzer sees as coverage.
void mark_bucket(unsigned bucket)
{
  switch (bucket) {
  case 0: g_bucket = 0; break;
  case 1: g_bucket = 1; break;
  case 2: g_bucket = 2; break;
  case 3: g_bucket = 3; break;
  case 4: g_bucket = 4; break;
  case 5: g_bucket = 5; break;
  case 6: g_bucket = 6; break;
  case 7: g_bucket = 7; break;
  case 8: g_bucket = 8; break;
  case 9: g_bucket = 9; break;
  case 10: g_bucket = 10; break;
  case 11: g_bucket = 11; break;
  case 12: g_bucket = 12; break;
  case 13: g_bucket = 13; break;
  case 14: g_bucket = 14; break;
  case 15: g_bucket = 15; break;
  case 16: g_bucket = 16; break;
  case 17: g_bucket = 17; break;
  case 18: g_bucket = 18; break;
  case 19: g_bucket = 19; break;
  case 20: g_bucket = 20; break;
  case 21: g_bucket = 21; break;
  case 22: g_bucket = 22; break;
  case 23: g_bucket = 23; break;
  default: g_bucket = 24; break;
  }
}

long long g_slowest_us = 0;

void keep_if_slowest(std::string_view input, long long elapsed_us)
{
  if (elapsed_us <= g_slowest_us) {
    return;
  }
  g_slowest_us = elapsed_us;
  const char* directory = std::getenv("TOVAK_FUZZ_SLOWEST");
  if (directory == nullptr || *directory == '\0') {
    return;
  }
  std::ofstream out(std::string(directory) + "/slowest-" + std::to_string(elapsed_us) + "-" +
                    std::to_string(input.size()), std::ios::binary);
  out.write(input.data(), static_cast<std::streamsize>(input.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
  fuzz::enter_scratch_directory("append-time");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input = fuzz::bytes(data, size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) {
    return 0;
  }
  const std::string_view file = input.substr(0, split);
  std::string rest(input.substr(split + 1));
  if (!util::text::is_valid_utf8(rest)) {
    // The command line takes only UTF-8.
    return 0;
  }
  std::replace(rest.begin(), rest.end(), '\0', '\n');
  std::vector<std::string> values;
  for (const std::string_view value : util::text::split(rest, '\n')) {
    values.emplace_back(value);
  }
  const bool add = !values.empty() && values.front() == "add";
  if (add) {
    values.erase(values.begin());
  }
  fuzz::write_file(core::k_ignore_file, file);

  const auto start = std::chrono::steady_clock::now();
  const core::Core core = core::Core::create();
  bool appended = true;
  if (add) {
    appended = core.update_gitignore(std::move(values)).has_value();
  } else {
    // As `local` passes them: each once.
    appended = core.append(cli::cmd::remove_duplicates(std::move(values))).has_value();
  }
  const auto elapsed_us =
    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  FUZZ_CHECK(appended);
  mark_bucket(static_cast<unsigned>(std::bit_width(static_cast<unsigned long long>(elapsed_us))));
  keep_if_slowest(input, elapsed_us);
  fuzz::remove_tree(core::k_ignore_file);
  return 0;
}
