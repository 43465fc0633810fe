// SPDX-License-Identifier: MIT
#include "util/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

using namespace std::string_literals;

TEST(Quote, RendersLikeADebugString)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Go", R"("Go")"},
    {"a\"b\\c", R"("a\"b\\c")"},
    {"it's", R"("it's")"},
    {"\t\r\n"s + '\0', R"("\t\r\n\0")"},
    {"\x1b[0m", R"("\u{1b}[0m")"},
    {"e\xCC\x81", R"("e\u{301}")"},                  // combining acute
    {"\xC2\xA0", R"("\u{a0}")"},                     // no-break space
    {"\xE2\x80\x8B", R"("\u{200b}")"},               // zero width space
    {"\xE4\xB8\x8D\xE6\x94\xAF\xE6\x8C\x81", "\"\xE4\xB8\x8D\xE6\x94\xAF\xE6\x8C\x81\""},
    {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""}, // emoji + modifier
    {"\x7f", R"("\u{7f}")"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(util::quoted(input), expected);
  }
}

TEST(Quote, RawBytesEscapeApostropheAndInvalidBytes)
{
  EXPECT_EQ(util::quoted_os("it's"), R"("it\'s")");
  EXPECT_EQ(util::quoted_os("a\xFF" "b"), R"("a\xFFb")");
  EXPECT_EQ(util::quoted_os("\xE2\x82" "A"), R"("\xE2\x82A")");
  EXPECT_EQ(util::quoted_os("\xE4\xB8\xAD"), "\"\xE4\xB8\xAD\"");
}

// A value from outside: at most `limit` bytes between the quotes, never
// half an escape or half a character, and "…" after the quote when cut.
TEST(Quote, CutsAfterWholeEscapes)
{
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
    {"abcdef", 6, R"("abcdef")"},
    {"abcdef", 5, "\"abcde\"\u2026"},
    {"ab\ncd", 3, "\"ab\"\u2026"},                       // \n is two bytes
    {"a\xE4\xB8\xAD", 3, "\"a\"\u2026"},                // a three-byte character
    {"a\xE4\xB8\xAD", 4, "\"a\xE4\xB8\xAD\""},
    {"", 0, R"("")"},
  };
  for (const auto& [input, limit, expected] : cases) {
    EXPECT_EQ(util::quoted_cut(input, limit), expected) << input << " " << limit;
  }
  // In ASCII, a look-alike shows as what it is.
  EXPECT_EQ(util::quoted_ascii_cut("\xD1\x95ha256\xEF\xBC\x9A", 200), R"("\u{455}ha256\u{ff1a}")");
  EXPECT_EQ(util::quoted_ascii_cut("\xD1\x95ha", 8), "\"\\u{455}h\"\u2026");
  EXPECT_EQ(util::quoted_ascii_cut("a\xFF", 200), R"("a\xFF")");
}

TEST(Quote, Lists)
{
  EXPECT_EQ(util::quoted_list({}), "[]");
  EXPECT_EQ(util::quoted_list({"Go", "Kotlin"}), R"(["Go", "Kotlin"])");
  EXPECT_EQ(util::quoted_os_list({"a'", "\xFF"}), R"(["a\'", "\xFF"])");
}
