// SPDX-License-Identifier: MIT
//
// The catalogue: decoding the embedded table, type keys, and the read-only
// queries of Core.
#include "collection.hpp"
#include "core/core.hpp"
#include "core/entry_line.hpp"
#include "util/expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using Views = std::vector<std::string_view>;

// The table the build would write for `members` (name, text).
std::string table(const Members& members)
{
  std::vector<std::pair<std::string_view, std::string_view>> views(members.begin(), members.end());
  return core::encode_template_table(views);
}

// A Core of the templates `table` decodes to, over an empty ignore file;
// `table` must outlive it. The error says why the table cannot be decoded.
util::Expected<core::Core, std::string> core_over(std::string_view table)
{
  TRY_ASSIGN(core::Catalogue templates, core::Catalogue::decode(table));
  return core::Core{std::move(templates), core::EntryLines(), std::nullopt};
}

// A table written byte by byte from `entries` (key, text), claiming `count`
// templates: for damage the writer never produces.
std::string raw_table(const Members& entries, std::uint32_t count)
{
  std::string out;
  const auto u32 = [&](std::size_t value) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  u32(count);
  for (const auto& [key, text] : entries) {
    u32(key.size());
    out += key;
    u32(text.size());
  }
  for (const auto& entry : entries) {
    out += entry.second;
  }
  return out;
}

std::map<std::string, std::string> decoded(const std::string& bytes)
{
  const auto templates = core::Catalogue::decode(bytes);
  EXPECT_TRUE(templates.has_value()) << templates.error();
  std::map<std::string, std::string> result;
  if (templates) {
    for (const auto& [key, text] : *templates) {
      result.emplace(key, text);
    }
  }
  return result;
}

Views sorted(Views views)
{
  std::sort(views.begin(), views.end());
  return views;
}

// The collection the executable was built from, in the order the build read
// it (a directory by name, a JSON document in its own order).
Members collection()
{
  auto templates = tools::read_collection(TOVAK_COLLECTION);
  EXPECT_TRUE(templates.has_value()) << templates.error();
  return templates ? std::move(*templates) : Members{};
}

} // namespace

TEST(Catalogue, TypeKeys)
{
  const std::pair<std::string, std::string> cases[] = {
    {"Go", "go"},     {"Go.AllowList", "go"}, {"ecu.test", "ecu"}, {"C++", "c++"},
    {"CMake", "cmake"}, {"macOS", "macos"},   {"a.b.c", "a.b"},    {".hidden", ""},
  };
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(core::type_key(name), key) << name;
  }
}

TEST(Catalogue, TheNameWithoutADotHoldsASharedKeyWhateverTheOrder)
{
  const std::map<std::string, std::string> expected = {{"go", "go\n"}};
  EXPECT_EQ(decoded(table({{"Go.AllowList", "allow\n"}, {"Go", "go\n"}})), expected);
  EXPECT_EQ(decoded(table({{"Go", "go\n"}, {"Go.AllowList", "allow\n"}})), expected);
  // Without a name that equals the key, the first in table order.
  EXPECT_EQ(decoded(table({{"ecu.test", "one"}, {"ECU.other", "two"}})),
            (std::map<std::string, std::string>{{"ecu", "one"}}));
}

TEST(Catalogue, DamagedTablesAreErrors)
{
  const std::string whole = table({{"Rust", "target\n"}});
  const std::string cases[] = {
    "",
    "\x01\x00",
    raw_table({{"rust", "target\n"}}, 2),           // one template missing
    raw_table({}, 0xFFFFFFFF),                      // an absurd count
    whole.substr(0, whole.size() - 1),              // text cut short
    whole.substr(0, 10),                            // key cut short
    whole + "x",                                    // bytes after the last template
    raw_table({{"go", "a"}, {"c", "b"}}, 2),        // keys out of order
    raw_table({{"go", "a"}, {"go", "b"}}, 2),       // a key twice
  };
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(core::Catalogue::decode(bytes).has_value()) << bytes.size() << " bytes";
  }
  EXPECT_EQ(decoded(table({})), (std::map<std::string, std::string>{}));
  // The same writer, undamaged, is read back.
  EXPECT_EQ(decoded(raw_table({{"c", "b"}, {"go", "a"}}, 2)),
            (std::map<std::string, std::string>{{"c", "b"}, {"go", "a"}}));
}

TEST(Catalogue, EmbeddedTableHoldsTheCollectionByTypeKey)
{
  const Members members = collection();
  ASSERT_FALSE(members.empty());
  // The expected holder of each key: a name without "." if there is one,
  // else the first name in document order.
  std::map<std::string, std::pair<bool, std::string>> expected;
  for (const auto& [name, text] : members) {
    const bool exact = name.find('.') == std::string::npos;
    const auto [it, inserted] = expected.try_emplace(core::type_key(name), exact, text);
    if (!inserted && exact && !it->second.first) {
      it->second = {exact, text};
    }
  }
  const auto templates = core::Catalogue::decode(core::Catalogue::embedded_table());
  ASSERT_TRUE(templates.has_value()) << templates.error();
  EXPECT_EQ(templates->size(), expected.size());
  for (const auto& [key, holder] : expected) {
    const std::string_view* text = templates->find(key);
    ASSERT_NE(text, nullptr) << key;
    EXPECT_EQ(*text, holder.second) << key;
    EXPECT_EQ(key.find('.'), std::string::npos) << key;
  }
}

TEST(Catalogue, CoreCreateUsesTheEmbeddedTable)
{
  const core::Core core = core::Core::create();
  const auto direct = core::Catalogue::decode(core::Catalogue::embedded_table());
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(core.templates.size(), direct->size());
  ASSERT_NE(core.templates.find("c++"), nullptr);
  EXPECT_EQ(core.templates.find("go.allowlist"), nullptr);
}

class Queries : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_table = table({
      {"Go", "# comment\n*.exe\n\nvendor/\n"},
      {"Go.AllowList", "*\n!*.go\n"},
      {"Hugo", "public/\r\n*.exe\r\n"},
      {"C", "*.o\n  *.a  \n"},
      {"C++", "*.o\n*.obj"},
      {"CakePHP", "tmp/\n#*.log\n\\#file\n"},
      {"ecu.test", "*.trf\n"},
      {"\xCE\xA3igma", "sigma\n"}, // Σigma: the key is lower-cased by Unicode
    });
    auto core = core_over(m_table);
    ASSERT_TRUE(core.has_value()) << core.error();
    m_core = std::move(*core);
  }

  std::string m_table;
  core::Core m_core;
};

TEST_F(Queries, GetFilesSortsTheKeysByteWise)
{
  EXPECT_EQ(m_core.get_files(),
            (Views{"c", "c++", "cakephp", "ecu", "go", "hugo", "\xCF\x83igma"}));
}

TEST_F(Queries, SearchMatchesExactBytesOfKeysOnly)
{
  const std::pair<std::string, Views> cases[] = {
    {"go", {"go", "hugo"}},
    {"Go", {}},              // keys are lower case, the keyword is not lowered
    {"c", {"c", "c++", "cakephp", "ecu"}},
    {"+", {"c++"}},
    {"test", {}},            // the part after the last "." is not searched
    {"exe", {}},             // nor are the texts
    {"", {"c", "c++", "cakephp", "ecu", "go", "hugo", "\xCF\x83igma"}},
  };
  for (const auto& [keyword, keys] : cases) {
    EXPECT_EQ(sorted(m_core.search(keyword)), keys) << keyword;
  }
}

TEST_F(Queries, LinesByFilesAreTheDistinctEntryLinesOfTheNamedTemplates)
{
  const std::pair<std::vector<std::string>, Views> cases[] = {
    {{"go"}, {"*.exe", "vendor/"}},
    {{"GO"}, {"*.exe", "vendor/"}},
    {{"hugo"}, {"*.exe", "public/"}},               // "\r\n" belongs to the break
    {{"c"}, {"  *.a  ", "*.o"}},                    // kept untrimmed
    {{"c++"}, {"*.o", "*.obj"}},                    // a last line without "\n"
    {{"cakephp"}, {"\\#file", "tmp/"}},
    {{"c", "c++", "c"}, {"  *.a  ", "*.o", "*.obj"}}, // one list, each line once
    {{"go", "nosuchtype"}, {"*.exe", "vendor/"}},
    {{"go.allowlist"}, {}},
    {{"ecu.test"}, {}},
    {{"ecu"}, {"*.trf"}},
    {{"\xCE\xA3IGMA"}, {"sigma"}},
    {{" go"}, {}},                                   // names are not trimmed
    {{}, {}},
  };
  for (const auto& [types, lines] : cases) {
    EXPECT_EQ(sorted(m_core.get_lines_by_files(types)), lines) << ::testing::PrintToString(types);
  }
}

TEST(EntryLine, TheFirstCharacterThatIsNotWhiteSpaceDecides)
{
  EXPECT_TRUE(core::is_entry_line("target"));
  EXPECT_TRUE(core::is_entry_line("  build/  "));
  EXPECT_TRUE(core::is_entry_line("\\#not-a-comment"));
  EXPECT_TRUE(core::is_entry_line("\xEF\xBB\xBF# after a byte-order mark"));
  EXPECT_FALSE(core::is_entry_line("   # note"));
  EXPECT_FALSE(core::is_entry_line(" \t "));
  EXPECT_FALSE(core::is_entry_line(""));
}
