// SPDX-License-Identifier: MIT
//
// The built-in template collection, indexed by type key.
//
// The collection is checked and decoded when tovak is built (see
// tools/embed_templates.cpp) into a table linked into the executable, so a
// run only walks that table; template texts are never copied.
#pragma once

#include "core/template_table.hpp"
#include "util/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Type key to template text: a table sorted by key, built once per run and
// searched by bisection. Building it costs less than a hash map, and it is
// already in the order in which keys are listed. Keys and texts are views
// into the table they were decoded from.
class Catalogue
{
public:
  struct Entry
  {
    std::string_view key;
    std::string_view text;
  };

  Catalogue() = default;

  // Decodes a table written by encode_template_table. Keys and texts stay
  // views into `table`, which must outlive the result. The error names the
  // damage.
  [[nodiscard]] static util::Expected<Catalogue, std::string> decode(std::string_view table);

  // The table linked into the executable.
  [[nodiscard]] static std::string_view embedded_table();

  // The text under `key` (exact bytes), or nullptr.
  [[nodiscard]] const std::string_view* find(std::string_view key) const;

  [[nodiscard]] std::size_t size() const { return m_entries.size(); }
  // The entries in byte-wise order of their keys.
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
  [[nodiscard]] std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
  std::vector<Entry> m_entries; // distinct keys, sorted byte-wise
};

} // namespace core
