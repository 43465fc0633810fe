// SPDX-License-Identifier: MIT
//
// Whether two ignore-file lines can match a common path, for any bytes. The
// input is the two lines separated by the first "\n" (the second ends at the
// next one). The answer does not depend on the order of the lines, nor on
// their signs, and a line that overlaps any line overlaps itself.
#include "support.hpp"

#include "core/pattern_overlap.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input = fuzz::bytes(data, size);
  const std::size_t split = input.find('\n');
  const std::string_view a = input.substr(0, split);
  std::string_view b = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  b = b.substr(0, b.find('\n'));

  const bool overlap = core::patterns_overlap(a, b);
  FUZZ_CHECK(core::patterns_overlap(b, a) == overlap);
  if (!b.starts_with('!') && !b.starts_with('#') && !b.empty()) {
    FUZZ_CHECK(core::patterns_overlap(a, "!" + std::string(b)) == overlap);
  }
  if (overlap) {
    FUZZ_CHECK(core::patterns_overlap(a, a));
    FUZZ_CHECK(core::patterns_overlap(b, b));
  }
  return 0;
}
