// SPDX-License-Identifier: MIT
//
// The table format is described in template_table.hpp. The build links the
// table in as the symbols below, followed by a NUL byte that is not part of
// it. Integers are read with memcpy, since nothing in the table is aligned.
#include "core/catalogue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" const char tovak_templates_blob[];
extern "C" const char tovak_templates_blob_end[];

namespace core {

namespace {

class Reader
{
public:
  explicit Reader(std::string_view table) : m_rest(table) {}

  bool u32(std::uint32_t& value)
  {
    if (m_rest.size() < 4) {
      return false;
    }
    unsigned char bytes[4];
    std::memcpy(bytes, m_rest.data(), 4);
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
            | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    m_rest.remove_prefix(4);
    return true;
  }

  bool bytes(std::string_view& value)
  {
    std::uint32_t length = 0;
    if (!u32(length) || m_rest.size() < length) {
      return false;
    }
    value = m_rest.substr(0, length);
    m_rest.remove_prefix(length);
    return true;
  }

  [[nodiscard]] std::string_view rest() const { return m_rest; }

private:
  std::string_view m_rest;
};

} // namespace

util::Expected<Catalogue, std::string> Catalogue::decode(std::string_view table)
{
  Reader reader(table);
  std::uint32_t count = 0;
  if (!reader.u32(count)) {
    return util::unexpected(std::string("the template table has no count"));
  }
  // Every template takes at least its two lengths: a count beyond that is
  // damage, not a reason to reserve gigabytes.
  if (count > table.size() / 8) {
    return util::unexpected(fmt::format("the template table claims {} templates", count));
  }

  Catalogue result;
  result.m_entries.reserve(count);
  std::vector<std::uint32_t> text_lengths;
  text_lengths.reserve(count);
  std::uint64_t text_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view key;
    std::uint32_t text_length = 0;
    if (!reader.bytes(key) || !reader.u32(text_length)) {
      return util::unexpected(fmt::format("the template table ends inside template {}", i + 1));
    }
    // Lookups bisect: the keys must be distinct and in order.
    if (!result.m_entries.empty() && result.m_entries.back().key >= key) {
      return util::unexpected(fmt::format("template {} is out of key order", i + 1));
    }
    result.m_entries.push_back({key, {}});
    text_lengths.push_back(text_length);
    text_bytes += text_length;
  }
  std::string_view texts = reader.rest();
  if (texts.size() < text_bytes) {
    return util::unexpected(std::string("the template table ends inside the texts"));
  }
  if (texts.size() > text_bytes) {
    return util::unexpected(std::string("the template table has bytes after its last template"));
  }
  for (std::size_t i = 0; i < count; ++i) {
    result.m_entries[i].text = texts.substr(0, text_lengths[i]);
    texts.remove_prefix(text_lengths[i]);
  }
  return result;
}

std::string_view Catalogue::embedded_table()
{
  return {tovak_templates_blob, static_cast<std::size_t>(tovak_templates_blob_end - tovak_templates_blob)};
}

const std::string_view* Catalogue::find(std::string_view key) const
{
  const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                      [](const Entry& entry, std::string_view k) { return entry.key < k; });
  return found == m_entries.end() || found->key != key ? nullptr : &found->text;
}

} // namespace core
