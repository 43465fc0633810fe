// SPDX-License-Identifier: MIT
#include "util/quote.hpp"

#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utf8proc.h>

namespace util {

namespace {

enum class Apostrophe { escape, keep };

// Grapheme extenders (combining marks and the like) would attach to the
// quote or backslash before them, so they are always escaped. Emoji
// modifiers share the break class but are printable on their own.
bool is_grapheme_extender(char32_t c)
{
  if (c >= 0x1F3FB && c <= 0x1F3FF) {
    return false;
  }
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass
         == UTF8PROC_BOUNDCLASS_EXTEND;
}

// Controls, format characters, surrogates, private use, unassigned code
// points and all separators but the plain space are not printable.
bool is_printable(char32_t c)
{
  if (c == ' ') {
    return true;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_CC:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_CS:
  case UTF8PROC_CATEGORY_CO:
  case UTF8PROC_CATEGORY_CN:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP:
  case UTF8PROC_CATEGORY_ZS:
    return false;
  default:
    return true;
  }
}

// Which characters outside ASCII stay as they are: the printable ones, or
// none (for texts that should be ASCII, where a look-alike letter must not
// pass for the real one).
enum class NonAscii { keep_printable, escape };

void append_escaped(std::string& out, char32_t c, Apostrophe apostrophe, NonAscii non_ascii)
{
  switch (c) {
  case 0: out += "\\0"; return;
  case '\t': out += "\\t"; return;
  case '\r': out += "\\r"; return;
  case '\n': out += "\\n"; return;
  case '\\': out += "\\\\"; return;
  case '"': out += "\\\""; return;
  case '\'':
    out += apostrophe == Apostrophe::escape ? "\\'" : "'";
    return;
  default:
    break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out.push_back(static_cast<char>(c));
  } else if (non_ascii == NonAscii::escape || is_grapheme_extender(c) || !is_printable(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    text::append_utf8(out, c);
  }
}

// The quoted form; where the text between the quotes would be longer than
// `limit` bytes, it ends after the last whole escape or character that fits,
// and "…" follows the closing quote.
std::string render(std::string_view bytes,
                   Apostrophe apostrophe,
                   NonAscii non_ascii = NonAscii::keep_printable,
                   std::size_t limit = std::string::npos)
{
  std::string out;
  out.reserve(std::min(bytes.size(), limit) + 2);
  out.push_back('"');
  std::string piece;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    piece.clear();
    const std::size_t length = text::sequence_length(bytes, pos);
    if (length == 0) {
      piece = fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos]));
      ++pos;
    } else {
      std::size_t cursor = pos;
      append_escaped(piece, text::decode_at(bytes, cursor), apostrophe, non_ascii);
      pos += length;
    }
    if (out.size() - 1 + piece.size() > limit) {
      out += "\"…";
      return out;
    }
    out += piece;
  }
  out.push_back('"');
  return out;
}

template<typename Render>
std::string render_list(const std::vector<std::string>& items, Render&& render_item)
{
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += render_item(items[i]);
  }
  out += "]";
  return out;
}

} // namespace

std::string quoted(std::string_view text)
{
  return render(text, Apostrophe::keep);
}

std::string quoted_os(std::string_view bytes)
{
  return render(bytes, Apostrophe::escape);
}

std::string quoted_cut(std::string_view text, std::size_t limit)
{
  return render(text, Apostrophe::keep, NonAscii::keep_printable, limit);
}

std::string quoted_ascii_cut(std::string_view text, std::size_t limit)
{
  return render(text, Apostrophe::keep, NonAscii::escape, limit);
}

std::string quoted_list(const std::vector<std::string>& items)
{
  return render_list(items, [](const std::string& item) { return quoted(item); });
}

std::string quoted_os_list(const std::vector<std::string>& items)
{
  return render_list(items, [](const std::string& item) { return quoted_os(item); });
}

} // namespace util
