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

std::string encode_template_table(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates)
{
  struct Holder
  {
    std::string key;
    bool exact; // the name has no ".", so its lower-case form is the key
    std::string_view text;
  };
  std::vector<Holder> holders;
  holders.reserve(templates.size());
  for (const auto& [name, text] : templates) {
    holders.push_back({type_key(name), name.find('.') == std::string_view::npos, text});
  }
  // By key, the name without "." first, then in the given order: the holder
  // of each key comes first among those that share it.
  std::stable_sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) {
    return a.key != b.key ? a.key < b.key : a.exact && !b.exact;
  });
  holders.erase(std::unique(holders.begin(), holders.end(),
                            [](const Holder& a, const Holder& b) { return a.key == b.key; }),
                holders.end());

  std::string table;
  put_u32(table, holders.size());
  for (const Holder& holder : holders) {
    put_u32(table, holder.key.size());
    table.append(holder.key);
    put_u32(table, holder.text.size());
  }
  for (const Holder& holder : holders) {
    table.append(holder.text);
  }
  return table;
}

} // namespace core
