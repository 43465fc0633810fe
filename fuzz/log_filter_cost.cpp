// SPDX-License-Identifier: MIT
//
// The log filter setting (TOVAK_LOG) at any size an environment variable
// can hold: what the filter bounds (tens of thousands of directives, message
// patterns that RE2 would take seconds or gigabytes to compile or search,
// messages of any length) must stay cheap. An input is as
// log_filter_check.hpp says; run with -max_len=131072. Slow by nature (an
// input may take a good part of a second): log_filter explores the small
// ones.
#include "log_filter_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  fuzz::check_log_filter(fuzz::split_filter_input(fuzz::bytes(data, size)));
  return 0;
}
