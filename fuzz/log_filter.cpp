// SPDX-License-Identifier: MIT
//
// The log filter setting (TOVAK_LOG) with small texts: the directive parser,
// the level logic, and message patterns small enough that RE2 compiles and
// searches them in well under a millisecond, so that the run explores. An
// input is as log_filter_check.hpp says; one over the sizes below is refused
// (kept out of the corpus). What large filters cost is log_filter_cost's.
#include "log_filter_check.hpp"

namespace {

// A few dozen directives, or one pattern with room for nested groups,
// classes, escapes and repetitions (a count of 1,000 is four bytes: the
// pattern the program must refuse fits too).
constexpr std::size_t k_max_text = 1024;
constexpr std::size_t k_max_pattern = 64;
// Enough for a message to match or not match in many ways; a search is
// linear in it, times the pattern's program.
constexpr std::size_t k_max_message = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const fuzz::FilterInput input = fuzz::split_filter_input(fuzz::bytes(data, size));
  const std::size_t slash = input.text.find('/');
  const std::size_t pattern = slash == std::string_view::npos ? 0 : input.text.size() - slash - 1;
  if (input.text.size() > k_max_text || pattern > k_max_pattern || input.message.size() > k_max_message) {
    return -1;
  }
  fuzz::check_log_filter(input);
  return 0;
}
