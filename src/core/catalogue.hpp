// SPDX-License-Identifier: MIT
//
// The built-in template collection, indexed by type key.
//
// The collection is checked and decoded when tovak is built (see
// tools/embed_templates.cpp) into a table linked into the executable, so a
// run only walks that table; template texts are never copied.
#pragma once

#include "util/expected.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The type key of template `name`: the part before its last ".", lower-cased.
// "Go.AllowList" -> "go", "ecu.test" -> "ecu", "C++" -> "c++".
[[nodiscard]] std::string type_key(std::string_view name);

// Type key to template text: a table sorted by key, built once per run and
// searched by bisection. Building it costs less than a hash map, and it is
// already in the order in which keys are listed. Keys live in storage owned
// by the object, texts in the table they were decoded from; moving keeps
// every view valid.
class Templates
{
public:
  struct Entry
  {
    std::string_view key;
    std::string_view text;
  };

  Templates() = default;

  // Decodes a table in the embedded format: little-endian u32 count, then
  // per template u32 name length, name, u32 text length, text. The texts
  // stay views into `table`, which must outlive the result. When names share
  // a type key, the name without "." (whose lower-case form is the key)
  // holds it, else the first in table order; so "go" is "Go", never
  // "Go.AllowList", whatever the order. The error names the damage.
  [[nodiscard]] static util::Expected<Templates, std::string> decode(std::string_view table);

  // The table linked into the executable.
  [[nodiscard]] static std::string_view embedded_table();

  // The text under `key` (exact bytes), or nullptr.
  [[nodiscard]] const std::string_view* find(std::string_view key) const;

  [[nodiscard]] std::size_t size() const { return m_entries.size(); }
  // The entries in byte-wise order of their keys.
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
  [[nodiscard]] std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
  // The lower-cased keys, back to back.
  std::unique_ptr<const std::string> m_keys;
  std::vector<Entry> m_entries; // distinct keys, sorted byte-wise
};

} // namespace core
