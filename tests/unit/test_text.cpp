// SPDX-License-Identifier: MIT
#include "util/quote.hpp"
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <tuple>

using namespace std::string_literals;

TEST(Text, ToLowerUsesTheFullMapping)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Go", "go"},
    {"KOTLIN", "kotlin"},
    {".DS_Store", ".ds_store"},
    {"", ""},
    {"C++", "c++"},
    {"\xC4\xB0", "i\xCC\x87"},                       // U+0130 -> i + U+0307
    {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}, // ΟΔΟΣ -> οδος, final sigma
    {"\xCE\xA3", "\xCF\x83"},                         // Σ alone is not word-final
    {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},         // ΣΑ -> σα
    {"A\xCE\xA3.", "a\xCF\x82."},                     // final before punctuation
    {"\xC3\x84RGER", "\xC3\xA4rger"},                 // Ä
    {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"}, // Chinese unchanged
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(util::text::to_lower(input), expected) << input;
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly)
{
  const std::pair<std::string, std::string> cases[] = {
    {"  build/  ", "build/"},
    {"\t\v\f\r\n x \n", "x"},
    {"\xC2\xA0x\xE3\x80\x80", "x"},               // U+00A0, U+3000
    {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},           // U+200B is not white space
    {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},           // nor is a byte-order mark
    {"\xC2\x85x\xE2\x80\xA8", "x"},               // U+0085, U+2028
    {"   ", ""},
    {"", ""},
    // Bytes outside well-formed UTF-8 are not white space, nor do they
    // hide what follows or precede them ("\xB2@\x01" once read as U+2001
    // and past its end).
    {"\xB2@\x01", "\xB2@\x01"},
    {" \xE2\x80 ", "\xE2\x80"},
    {"x\x80\x80\x80\x80 ", "x\x80\x80\x80\x80"},
    {"\xE3\x80\x80\xFF\xE3\x80\x80", "\xFF"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(util::text::trim(input), expected) << util::quoted_os(input);
  }
}

TEST(Text, SplitGivesOneMorePieceThanSeparators)
{
  using Pieces = std::vector<std::string_view>;
  const std::tuple<std::string, char, Pieces> cases[] = {
    {"", ',', {""}},
    {"a", ',', {"a"}},
    {"a,b", ',', {"a", "b"}},
    {"a,,b", ',', {"a", "", "b"}},
    {",a,", ',', {"", "a", ""}},
    {",", ',', {"", ""}},
    {"x=y=z", '=', {"x", "y", "z"}},
    {"1.2.3-rc.1", '.', {"1", "2", "3-rc", "1"}},
    {"a\0b\0"s, '\0', {"a", "b", ""}},
    {"\0"s, '\0', {"", ""}},
    {"a/b", ',', {"a/b"}},
  };
  for (const auto& [text, separator, expected] : cases) {
    const Pieces pieces = util::text::split(text, separator);
    EXPECT_EQ(pieces, expected) << util::quoted_os(text);
    // Every piece views the text itself.
    for (const std::string_view piece : pieces) {
      EXPECT_TRUE(piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size());
    }
  }
}

TEST(Text, ForEachLine)
{
  using Lines = std::vector<std::string_view>;
  const auto lines_of = [](std::string_view text) {
    Lines lines;
    util::text::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
  };
  EXPECT_EQ(lines_of(""), Lines{});
  EXPECT_EQ(lines_of("a"), Lines{"a"});
  EXPECT_EQ(lines_of("a\n"), Lines{"a"});
  EXPECT_EQ(lines_of("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(lines_of("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of("a\rb\r"), Lines{"a\rb\r"});
  EXPECT_EQ(lines_of("\n"), Lines{""});
  EXPECT_EQ(lines_of("a\r\r\n"), Lines{"a\r"});
}

TEST(Text, Utf8Validation)
{
  EXPECT_TRUE(util::text::is_valid_utf8("plain"));
  EXPECT_TRUE(util::text::is_valid_utf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_FALSE(util::text::is_valid_utf8("\xFF"));
  EXPECT_FALSE(util::text::is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(util::text::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(util::text::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(util::text::is_valid_utf8("\xE4\xB8"));          // truncated
}

TEST(Text, SequenceLength)
{
  const std::tuple<std::string, std::size_t, std::size_t> cases[] = {
    {"a", 0, 1},
    {"\xC3\xA4", 0, 2},
    {"\xE4\xB8\xAD", 0, 3},
    {"\xF0\x9F\x98\x80", 0, 4},
    {"\xE4\xB8", 0, 0},          // truncated
    {"\xC0\xAF", 0, 0},          // overlong
    {"\xED\xA0\x80", 0, 0},      // surrogate
    {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
    {"\x80", 0, 0},              // continuation byte alone
    {"a\xC3\xA4", 1, 2},
    {"a", 1, 0},                 // past the end
  };
  for (const auto& [bytes, pos, expected] : cases) {
    EXPECT_EQ(util::text::sequence_length(bytes, pos), expected) << testing::PrintToString(bytes) << " at " << pos;
  }
}

TEST(Text, LossyReplacesMaximalIllFormedParts)
{
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
    {"plain", "plain"},
    {"", ""},
    {"a\xFF" "b", "a" + r + "b"},
    {"\xE4\xB8" "x", r + "x"},                // one replacement for a truncated sequence
    {"\xF0\x9F\x98", r},
    {"\xC0\xAF", r + r},                      // bytes that start nothing: one each
    {"\xED\xA0\x80", r + r + r},              // a surrogate's second byte is out of range
    {"\xE4\xB8\xAD\xFF\xE4\xB8\xAD", "\xE4\xB8\xAD" + r + "\xE4\xB8\xAD"},
    {"\xE4\xB8\xE4\xB8\xAD", r + "\xE4\xB8\xAD"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(util::text::lossy(bytes), expected) << testing::PrintToString(bytes);
  }
}
