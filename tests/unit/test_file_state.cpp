// SPDX-License-Identifier: MIT
//
// Which lines the ignore file holds, and where: what an append asks of the
// file it merges with.
#include "core/file_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

core::EntryLines entries_of(const std::string& text)
{
  return core::EntryLines(util::helper::FileContents::copy_of(text).value());
}

} // namespace

TEST(EntryLines, HoldsTheVerbatimEntryLinesOfTheText)
{
  struct Case
  {
    std::string text, line;
    bool present;
  };
  const Case cases[] = {
    {"target\ndebug\n", "debug", true},
    {"target\ndebug", "debug", true},                   // last line without "\n"
    {"target\r\ndebug\r\n", "target", true},            // "\r\n" is the break
    {"target\r\ndebug\r\n", "target\r", false},
    {"target\r", "target\r", true},                     // a final lone "\r" stays
    {"a\rb\n", "a", false},                             // a lone "\r" splits nothing
    {"a\rb\n", "a\rb", true},
    {"  build/  \n", "  build/  ", true},               // untrimmed
    {"  build/  \n", "build/", false},
    {"   # note\n", "   # note", false},                // comments are no entries
    {"#target\n", "#target", false},
    {"\\#file\n", "\\#file", true},
    {"\xEF\xBB\xBFtarget\n", "target", false},          // a byte-order mark is no white space
    {"\xEF\xBB\xBFtarget\n", "\xEF\xBB\xBFtarget", true},
    {"nul\0\nx\n"s, "nul\0"s, true},
    {"\n\n \t\n", "", false},
    {"\n\n \t\n", " \t", false},
    {"", "target", false},
    {"Target\n", "target", false},                      // case matters
    {"targets\ntarge\n", "target", false},              // whole lines only
    {"xarget\ntargex\n", "target", false},             // same length and first byte, or last
  };
  for (const auto& [text, line, present] : cases) {
    const core::HeldLines held = entries_of(text).find_present({line});
    EXPECT_EQ(held.contains(line), present)
      << ::testing::PrintToString(text) << " / " << ::testing::PrintToString(line);
  }
}

TEST(EntryLines, FindsEachSoughtLineAtItsLastOccurrence)
{
  const std::string text = "b\n# c\n\n  d\nf\nb\r\nf";
  const core::HeldLines held = entries_of(text).find_present({"f", "e", "# c", "", "d", "  d", "b", "a"});
  EXPECT_EQ(held, (core::HeldLines{{"  d", 7}, {"b", 13}, {"f", 16}}));
  // The views are those of the candidates, not of the text.
  const std::string wanted = "b";
  const core::HeldLines found = entries_of(text).find_present({wanted});
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found.begin()->first.data(), wanted.data());

  // Sixty-five candidates of different lengths, past the length sieve's
  // width, and as many that differ from them in their first byte only.
  std::string many_lines;
  std::vector<std::string> many;
  for (std::size_t length = 1; length <= 130; ++length) {
    many.emplace_back(length, 'x');
    many.push_back('y' + std::string(length - 1, 'x'));
    if (length % 2 == 0) {
      many_lines += std::string(length, 'x') + "\n";
    }
  }
  const core::HeldLines many_held =
    entries_of(many_lines).find_present(std::vector<std::string_view>(many.begin(), many.end()));
  ASSERT_EQ(many_held.size(), 65U);
  for (const auto& [line, place] : many_held) {
    EXPECT_EQ(line.size() % 2, 0U);
    EXPECT_EQ(line.front(), 'x');
    EXPECT_EQ(many_lines.substr(place, line.size() + 1), std::string(line) + "\n");
  }
}
