// SPDX-License-Identifier: MIT
//
// Table format (all integers little-endian u32, no alignment):
//   count, then count times: name length, name bytes, text length; then the
//   texts, one after another in the same order.
// The names come first so that reading them touches a few pages of the
// executable, not the whole collection: the texts are only pointed at.
// The symbols come from the generated templates_blob.S; a trailing NUL byte
// follows the table and is not part of it. Integers are read with memcpy,
// since nothing in the table is aligned.
#include "core/catalogue.hpp"

#include "util/text.hpp"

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

// One template while the table is read: its key is a range of the key
// storage until that is complete.
struct Pending
{
  std::string_view text;
  std::uint32_t text_length;
  std::size_t key_offset;
  std::size_t key_length;
  bool exact; // the name has no ".", so its lower-case form is the key
};

// Appends the type key of `name` to `keys`. Names are ASCII in practice,
// which needs no Unicode tables.
bool append_type_key(std::string& keys, std::string_view name)
{
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (std::any_of(stem.begin(), stem.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    if (!util::text::is_valid_utf8(stem)) {
      return false;
    }
    keys.append(util::text::to_lower(stem));
    return true;
  }
  for (const char c : stem) {
    keys.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return true;
}

} // namespace

std::string type_key(std::string_view name)
{
  const std::size_t dot = name.rfind('.');
  return util::text::to_lower(dot == std::string_view::npos ? name : name.substr(0, dot));
}

util::Expected<Templates, std::string> Templates::decode(std::string_view table)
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

  std::vector<Pending> pending;
  pending.reserve(count);
  std::string keys;
  keys.reserve(std::size_t{count} * 16);
  std::uint64_t text_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view name;
    std::uint32_t text_length = 0;
    if (!reader.bytes(name) || !reader.u32(text_length)) {
      return util::unexpected(fmt::format("the template table ends inside template {}", i + 1));
    }
    const std::size_t offset = keys.size();
    if (!append_type_key(keys, name)) {
      return util::unexpected(fmt::format("template {} has a name that is not UTF-8", i + 1));
    }
    // The text's place is known once the index ends.
    pending.push_back({{}, text_length, offset, keys.size() - offset,
                       name.find('.') == std::string_view::npos});
    text_bytes += text_length;
  }
  std::string_view texts = reader.rest();
  if (texts.size() < text_bytes) {
    return util::unexpected(std::string("the template table ends inside the texts"));
  }
  if (texts.size() > text_bytes) {
    return util::unexpected(std::string("the template table has bytes after its last template"));
  }
  for (Pending& template_ : pending) {
    template_.text = texts.substr(0, template_.text_length);
    texts.remove_prefix(template_.text_length);
  }

  Templates result;
  result.m_keys = std::make_unique<const std::string>(std::move(keys));
  const std::string_view all_keys = *result.m_keys;
  // Sorting by key, then names without "." first, then table order, puts
  // the holder of each key first among the names that share it.
  std::vector<std::uint32_t> order(pending.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const auto key_of = [&](std::uint32_t i) {
    return all_keys.substr(pending[i].key_offset, pending[i].key_length);
  };
  const auto listed_before = [&](std::uint32_t a, std::uint32_t b) {
    const std::string_view key_a = key_of(a);
    const std::string_view key_b = key_of(b);
    if (key_a != key_b) {
      return key_a < key_b;
    }
    if (pending[a].exact != pending[b].exact) {
      return pending[a].exact;
    }
    return a < b;
  };
  // The build stores the table in this order already; checking it costs a
  // fraction of sorting it on every start.
  if (!std::is_sorted(order.begin(), order.end(), listed_before)) {
    std::sort(order.begin(), order.end(), listed_before);
  }
  result.m_entries.reserve(order.size());
  for (const std::uint32_t i : order) {
    const std::string_view key = key_of(i);
    if (result.m_entries.empty() || result.m_entries.back().key != key) {
      result.m_entries.push_back({key, pending[i].text});
    }
  }
  return result;
}

std::string_view Templates::embedded_table()
{
  return {tovak_templates_blob, static_cast<std::size_t>(tovak_templates_blob_end - tovak_templates_blob)};
}

const std::string_view* Templates::find(std::string_view key) const
{
  const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                      [](const Entry& entry, std::string_view k) { return entry.key < k; });
  return found == m_entries.end() || found->key != key ? nullptr : &found->text;
}

} // namespace core
