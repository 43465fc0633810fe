// SPDX-License-Identifier: MIT
#include "updater/installation/path_template.hpp"

namespace updater {
namespace {

// Makes one left-to-right pass over the template: where a whole placeholder starts, the value goes
// to the output, otherwise one character is copied across.
constexpr std::string_view k_space = " \t\n\v\f\r";

// The length of the placeholder for `key` at the start of `text`, or 0.
std::size_t placeholder_length(std::string_view text, std::string_view key)
{
  if (!text.starts_with("{{")) {
    return 0;
  }
  std::size_t at = text.find_first_not_of(k_space, 2);
  if (at == std::string_view::npos || text.compare(at, key.size(), key) != 0) {
    return 0;
  }
  // With key "bin", "{{ bin }}" has the key at 3 and "}}" at 7, giving 9; "{{binary}}" also passes
  // the key test but stops here at "a", giving 0.
  at = text.find_first_not_of(k_space, at + key.size());
  if (at == std::string_view::npos || text.compare(at, 2, "}}") != 0) {
    return 0;
  }
  return at + 2;
}

} // namespace

std::string fill_path_template(std::string_view path_template,
                               std::string_view key,
                               std::string_view value)
{
  std::string filled;
  filled.reserve(path_template.size());
  while (!path_template.empty()) {
    if (const std::size_t length = placeholder_length(path_template, key); length > 0) {
      // Appended to the output, not the template, so a placeholder inside the value is never
      // expanded.
      filled += value;
      path_template.remove_prefix(length);
    } else {
      filled += path_template.front();
      path_template.remove_prefix(1);
    }
  }
  return filled;
}

} // namespace updater
