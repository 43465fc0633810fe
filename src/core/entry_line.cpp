// SPDX-License-Identifier: MIT
#include "core/entry_line.hpp"

#include "util/text.hpp"

namespace core {

bool is_entry_line(std::string_view line)
{
  // The first character that is not white space decides; no need to trim
  // the end.
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char32_t c = util::text::decode_at(line, pos);
    if (!util::text::is_white_space(c)) {
      return c != '#';
    }
  }
  return false;
}

} // namespace core
