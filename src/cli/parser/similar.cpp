// SPDX-License-Identifier: MIT
#include "cli/parser/similar.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <vector>

namespace cli::parser {

namespace {

// Scores how alike two names are: both are decoded to code points, equal characters close together
// are paired, and pairs out of order lower the score. Decoding comes first so that lengths and
// distances count characters, not bytes.
std::u32string code_points(std::string_view text)
{
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    out.push_back(util::text::decode_at(text, pos));
  }
  return out;
}

} // namespace

double jaro(std::string_view a_text, std::string_view b_text)
{
  const std::u32string a = code_points(a_text);
  const std::u32string b = code_points(b_text);
  if (a.empty() && b.empty()) {
    return 1.0;
  }
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  const std::size_t window = std::max(a.size(), b.size()) / 2;
  // Lengths 6 and 6 give window 3 and range 2; two single characters give window 0, where
  // subtracting 1 would wrap around.
  const std::size_t range = window > 0 ? window - 1 : 0;

  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > range ? i - range : 0;
    const std::size_t high = std::min(b.size(), i + range + 1);
    for (std::size_t j = low; j < high; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = true;
        b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) {
    return 0.0;
  }

  // Matched characters taken in order that differ, counted in pairs.
  std::size_t half_transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) {
      continue;
    }
    // Needs no bound: each match set one flag on both sides, so b has a flag left for each one met
    // in a.
    while (!b_matched[j]) {
      ++j;
    }
    if (a[i] != b[j]) {
      ++half_transpositions;
    }
    ++j;
  }
  const double m = static_cast<double>(matches);
  // Integer division: "martha" and "marhta" have 6 matches, 2 of them differing, so t is 1 and the
  // score (1 + 1 + 5/6) / 3, about 0.944.
  const double t = static_cast<double>(half_transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

} // namespace cli::parser
