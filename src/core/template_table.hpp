// SPDX-License-Identifier: MIT
//
// The template table: the collection in the form the executable carries.
// The build writes it (tools/embed_templates.cpp), the program reads it
// (Templates::decode), so what can be settled once, type keys and which
// template holds each, is settled when tovak is built.
//
// Format (all integers little-endian u32, no alignment): count, then per
// template key length, key bytes, text length; then the texts, one after
// another in the same order. Keys are distinct and in byte-wise order. The
// keys come first so that reading them touches a few pages of the
// executable, not the whole collection.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The type key of template `name`: the part before its last ".", lower-cased.
// "Go.AllowList" -> "go", "ecu.test" -> "ecu", "C++" -> "c++".
[[nodiscard]] std::string type_key(std::string_view name);

// The table of `templates` (name, text), in the order given. When names share
// a type key, the name without "." (whose lower-case form is the key) holds
// it, else the first of them; so "go" is "Go", never "Go.AllowList",
// whatever the order.
[[nodiscard]] std::string encode_template_table(
  const std::vector<std::pair<std::string_view, std::string_view>>& templates);

} // namespace core
