// SPDX-License-Identifier: MIT
//
// Whether ignore-file lines can match a common path, for any bytes. The
// input is lines separated by "\n". Of the first two: the answer does not
// depend on their order, nor on their signs, and a line that overlaps any
// line overlaps itself. Of all of them (the first 64): a group of them,
// each at its place, answers for each line whether one placed after it
// overlaps it exactly as the lines' pairwise answers do, whatever the
// group's index and sketches pass over.
#include "support.hpp"

#include "core/pattern_overlap.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input = fuzz::bytes(data, size);
  std::vector<std::string_view> lines = util::text::split(input, '\n');
  lines.resize(std::min<std::size_t>(lines.size(), 64));
  const std::string_view a = lines[0];
  const std::string_view b = lines.size() > 1 ? lines[1] : std::string_view();

  const bool overlap = core::patterns_overlap(a, b);
  FUZZ_CHECK(core::patterns_overlap(b, a) == overlap);
  if (!b.starts_with('!') && !b.starts_with('#') && !b.empty()) {
    FUZZ_CHECK(core::patterns_overlap(a, "!" + std::string(b)) == overlap);
  }
  if (overlap) {
    FUZZ_CHECK(core::patterns_overlap(a, a));
    FUZZ_CHECK(core::patterns_overlap(b, b));
  }

  core::OverlapSearch search(std::numeric_limits<std::size_t>::max());
  const core::OverlapSearch::Group group = search.add_group();
  std::vector<core::OverlapSearch::Line> added;
  for (std::size_t place = 0; place < lines.size(); ++place) {
    added.push_back(search.add(lines[place]));
    search.insert(group, added.back(), place);
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    bool any = false;
    for (std::size_t below = k + 1; below < lines.size() && !any; ++below) {
      any = core::patterns_overlap(lines[k], lines[below]);
    }
    FUZZ_CHECK(search.overlaps_any(group, added[k], k) == any);
  }
  FUZZ_CHECK(!search.exhausted());
  return 0;
}
