// SPDX-License-Identifier: MIT
//
// What the two collection targets check of what the build's reader gives:
// a failure is one printable line, and a success holds to every rule of
// tools/collection.hpp and gives a table that the program decodes back to
// one entry per type key.
#pragma once

#include "support.hpp"

#include "collection.hpp"
#include "core/catalogue.hpp"
#include "core/template_table.hpp"
#include "util/text.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Whether `message` is one line that a terminal shows as it is.
inline bool is_one_printable_line(std::string_view message)
{
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return !message.empty() && util::text::is_valid_utf8(message);
}

// Stops the run when `read` breaks a rule.
inline void check_collection_read(const util::Expected<tools::Templates, std::string>& read)
{
  if (!read) {
    FUZZ_CHECK(is_one_printable_line(read.error()));
    return;
  }
  std::set<std::string_view> names;
  std::map<std::string, std::string_view> by_lower_case;
  bool any_template = false;
  std::size_t total = 0;
  std::vector<std::pair<std::string_view, std::string_view>> members;
  for (const auto& [name, text] : *read) {
    FUZZ_CHECK(!name.empty() && util::text::is_valid_utf8(name));
    FUZZ_CHECK(name.front() != '-' && name.front() != '.');
    FUZZ_CHECK(is_one_printable_line(name) && name.find('/') == std::string::npos);
    FUZZ_CHECK(util::text::trim(name).size() == name.size());
    FUZZ_CHECK(names.insert(name).second);
    const auto [same_key, first] = by_lower_case.try_emplace(util::text::to_lower(name), text);
    FUZZ_CHECK(first || same_key->second == text);
    FUZZ_CHECK(util::text::is_valid_utf8(text) && text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() <= tools::k_max_template_bytes);
    total += text.size();
    any_template = any_template || name != "LICENSE";
    members.emplace_back(name, text);
  }
  FUZZ_CHECK(any_template);
  FUZZ_CHECK(total <= tools::k_max_collection_bytes);

  const std::string table = core::encode_template_table(members);
  const auto decoded = core::Catalogue::decode(table);
  FUZZ_CHECK(decoded.has_value());
  const std::vector<core::KeyHolder> holders = core::key_holders(members);
  FUZZ_CHECK(decoded->size() == holders.size());
  for (const core::KeyHolder& holder : holders) {
    const std::string_view* text = decoded->find(holder.key);
    FUZZ_CHECK(text != nullptr && *text == members[holder.index].second);
    FUZZ_CHECK(!holder.key.empty());
  }
}

} // namespace fuzz
