// SPDX-License-Identifier: MIT
#include "cli/parser/utf8.hpp"

namespace cli::parser {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

struct Lead
{
  std::size_t length;  // of the whole sequence; 0 for a byte that starts none
  unsigned char low;   // the range of the second byte, which excludes
  unsigned char high;  // overlong forms, surrogates and code points past U+10FFFF
};

Lead lead(unsigned char byte)
{
  if (byte < 0x80) {
    return {1, 0, 0};
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (byte == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (byte == 0xED) {
    return {3, 0x80, 0x9F};
  }
  if (byte >= 0xE1 && byte <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (byte == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (byte >= 0xF1 && byte <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (byte == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

// How many bytes from `pos` on belong to the (possibly incomplete) sequence
// started there: at least 1.
std::size_t valid_prefix(std::string_view bytes, std::size_t pos, const Lead& first)
{
  std::size_t count = 1;
  while (count < first.length && pos + count < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos + count]);
    const bool fits = count == 1 ? (byte >= first.low && byte <= first.high)
                                 : (byte >= 0x80 && byte <= 0xBF);
    if (!fits) {
      break;
    }
    ++count;
  }
  return count;
}

} // namespace

std::size_t sequence_length(std::string_view bytes, std::size_t pos)
{
  if (pos >= bytes.size()) {
    return 0;
  }
  const Lead first = lead(static_cast<unsigned char>(bytes[pos]));
  if (first.length == 0) {
    return 0;
  }
  return valid_prefix(bytes, pos, first) == first.length ? first.length : 0;
}

std::string lossy(std::string_view bytes)
{
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Lead first = lead(static_cast<unsigned char>(bytes[pos]));
    if (first.length == 0) {
      out += k_replacement;
      ++pos;
      continue;
    }
    const std::size_t count = valid_prefix(bytes, pos, first);
    if (count == first.length) {
      out.append(bytes.substr(pos, count));
    } else {
      out += k_replacement;
    }
    pos += count;
  }
  return out;
}

} // namespace cli::parser
