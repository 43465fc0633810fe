// SPDX-License-Identifier: MIT
//
// The quoted rendering and the lower-casing of arbitrary bytes. The quoted
// form of any bytes is printable UTF-8 between double quotes from which the
// bytes can be read back exactly (in ASCII too, and cut at a limit, a
// beginning of it); lower-casing and the lossy conversion give
// valid UTF-8 for valid UTF-8, and trimming yields a piece of its input.
#include "support.hpp"

#include "util/quote.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The bytes a quoted form stands for, or nothing when it is malformed.
std::optional<std::string> unquote(std::string_view quoted)
{
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return std::nullopt;
  }
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return std::nullopt; // must have been escaped
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == body.size()) {
      return std::nullopt;
    }
    switch (body[i]) {
    case '0': out.push_back('\0'); break;
    case 't': out.push_back('\t'); break;
    case 'r': out.push_back('\r'); break;
    case 'n': out.push_back('\n'); break;
    case '\\': case '"': case '\'': out.push_back(body[i]); break;
    case 'x': {
      if (i + 2 >= body.size()) {
        return std::nullopt;
      }
      const std::string hex(body.substr(i + 1, 2));
      if (hex.size() != 2 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
      i += 2;
      break;
    }
    case 'u': {
      const std::size_t close = body.find('}', i);
      if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos
          || close - i - 2 == 0 || close - i - 2 > 6) {
        return std::nullopt;
      }
      const std::string hex(body.substr(i + 2, close - i - 2));
      if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
      }
      util::text::append_utf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
      i = close;
      break;
    }
    default: return std::nullopt;
    }
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input = fuzz::bytes(data, size);
  const bool utf8 = util::text::is_valid_utf8(input);

  const std::string os_form = util::quoted_os(input);
  FUZZ_CHECK(util::text::is_valid_utf8(os_form));
  FUZZ_CHECK(unquote(os_form) == std::string(input));

  const std::string lossy = util::text::lossy(input);
  FUZZ_CHECK(util::text::is_valid_utf8(lossy));
  FUZZ_CHECK(!utf8 || lossy == input);

  // Lower-casing must stay inside its input whatever it is given.
  const std::string lower = util::text::to_lower(input);
  if (!utf8) {
    return 0;
  }
  const std::string form = util::quoted(input);
  FUZZ_CHECK(unquote(form) == std::string(input));

  // A value from outside, cut: the beginning of its quoted form, at most the
  // limit between the quotes, and "…" after the closing quote; or the whole
  // form where it fits. In ASCII: nothing but ASCII, read back exactly.
  const std::size_t limit = input.size() % 97;
  const std::string cut = util::quoted_cut(input, limit);
  if (cut == form) {
    FUZZ_CHECK(form.size() - 2 <= limit);
  } else {
    const std::string_view cut_mark = "\"\u2026";
    FUZZ_CHECK(cut.ends_with(cut_mark) && form.size() - 2 > limit);
    const std::string_view kept = std::string_view(cut).substr(0, cut.size() - cut_mark.size());
    FUZZ_CHECK(kept.size() - 1 <= limit && form.starts_with(kept));
  }
  const std::string ascii = util::quoted_ascii_cut(input, std::string::npos);
  FUZZ_CHECK(std::all_of(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  FUZZ_CHECK(unquote(ascii) == std::string(input));
  FUZZ_CHECK(util::text::is_valid_utf8(lower));

  const std::string_view trimmed = util::text::trim(input);
  FUZZ_CHECK(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size());
  FUZZ_CHECK(util::text::is_valid_utf8(trimmed));
  return 0;
}
