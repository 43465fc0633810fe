// SPDX-License-Identifier: MIT
//
// The template table: the collection in the form the executable carries.
// The build writes it (tools/embed_templates.cpp), the program reads it
// (Catalogue::decode), so what can be settled once, type keys and which
// template holds each, is settled when tovak is built.
//
// Format (all integers little-endian u32, no alignment): count, then per
// template key length, key bytes, text length; then the texts, one after
// another in the same order. Keys are distinct and in byte-wise order. The
// keys come first so that reading them touches a few pages of the
// executable, not the whole collection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The type key of template `name`: the part before its last ".", lower-cased.
// "Go.AllowList" -> "go", "ecu.test" -> "ecu", "C++" -> "c++".
[[nodiscard]] std::string type_key(std::string_view name);

// The template that holds each type key of `templates` (name, text): per key,
// in byte-wise order of the keys, the key and the index of its holder in
// `templates`. When names share a key, the name without "." (whose lower-case
// form is the key) holds it, else the first of them in the order given; so
// "go" is "Go", never "Go.AllowList", whatever the order.
struct KeyHolder
{
  std::string key;
  std::size_t index;
};
[[nodiscard]] std::vector<KeyHolder> key_holders(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates);

// The table of `templates` (name, text): each key with its holder's text.
[[nodiscard]] std::string encode_template_table(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates);

} // namespace core
