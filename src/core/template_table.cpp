// SPDX-License-Identifier: MIT
#include "core/template_table.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <cstdint>

namespace core {
namespace {

void put_u32(std::string& out, std::size_t value)
{
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

} // namespace

std::string type_key(std::string_view name)
{
  const std::size_t dot = name.rfind('.');
  return util::text::to_lower(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::vector<KeyHolder> key_holders(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates)
{
  struct Candidate
  {
    std::string key;
    bool exact; // the name has no ".", so its lower-case form is the key
    std::size_t index;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(templates.size());
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const std::string_view name = templates[i].first;
    candidates.push_back({type_key(name), name.find('.') == std::string_view::npos, i});
  }
  // By key, the name without "." first, then in the given order: the holder
  // of each key comes first among those that share it.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.key != b.key ? a.key < b.key : a.exact && !b.exact;
  });
  std::vector<KeyHolder> holders;
  holders.reserve(candidates.size());
  for (Candidate& candidate : candidates) {
    if (holders.empty() || holders.back().key != candidate.key) {
      holders.push_back({std::move(candidate.key), candidate.index});
    }
  }
  return holders;
}

std::string encode_template_table(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates)
{
  const std::vector<KeyHolder> holders = key_holders(templates);
  std::string table;
  put_u32(table, holders.size());
  for (const KeyHolder& holder : holders) {
    put_u32(table, holder.key.size());
    table.append(holder.key);
    put_u32(table, templates[holder.index].second.size());
  }
  for (const KeyHolder& holder : holders) {
    table.append(templates[holder.index].second);
  }
  return table;
}

} // namespace core
