// SPDX-License-Identifier: MIT
//
// Reading the collection tovak is built with: the directory laid out like the
// collection's repository gives the same table as the JSON document made
// from it, and each rule of the directory form on a small fixture.
#include "collection.hpp"
#include "core/template_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drops the order and merges equal names, so a smaller size than that of the input reveals a
// duplicate.
std::map<std::string, std::string> by_name(const tools::Templates& templates)
{
  return {templates.begin(), templates.end()};
}

std::string table(const tools::Templates& templates)
{
  // The views borrow the strings of `templates`, which outlive the encoding call.
  std::vector<std::pair<std::string_view, std::string_view>> views(templates.begin(), templates.end());
  return core::encode_template_table(views);
}

TEST(CollectionSnapshot, DirectoryGivesTheSameTableAsTheJsonMadeFromIt)
{
  // The build's collection, and its other form when a snapshot holds both
  // side by side: templates.json beside a template-collection directory.
  const fs::path collection = TOVAK_COLLECTION;
  const bool is_directory = fs::is_directory(collection);
  // Whichever form the build uses, the other one is looked for beside it under its fixed name.
  const fs::path json = is_directory ? collection.parent_path() / "templates.json" : collection;
  const fs::path directory = is_directory ? collection : collection.parent_path() / "template-collection";
  if (!fs::is_regular_file(json) || !fs::is_directory(directory)) {
    GTEST_SKIP() << "no other form of the collection beside " << collection;
  }
  const auto from_json = tools::read_collection_json(json.string());
  const auto from_directory = tools::read_collection_directory(directory.string());
  // Both results must hold a value before they are dereferenced below.
  ASSERT_TRUE(from_json) << from_json.error();
  ASSERT_TRUE(from_directory) << from_directory.error();

  const auto want = by_name(*from_json);
  const auto got = by_name(*from_directory);
  // The maps would hide a name that occurs twice, so their sizes are checked against the lists
  // first.
  EXPECT_EQ(want.size(), from_json->size());
  EXPECT_EQ(got.size(), from_directory->size());
  // This direction finds missing and differing templates; the loop after it finds extra ones. Both
  // name the template, which a mismatch of the encoded tables would not.
  for (const auto& [name, text] : want) {
    const auto it = got.find(name);
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(it, got.end()) << name << " is missing from the directory";
    EXPECT_EQ(it->second, text) << "the text of " << name;
  }
  for (const auto& [name, text] : got) {
    EXPECT_TRUE(want.contains(name)) << name << " is only in the directory";
  }
  EXPECT_EQ(table(*from_directory), table(*from_json));
  // read_collection picks the form by what the path is.
  EXPECT_EQ(tools::read_collection(directory.string()), from_directory);
  EXPECT_EQ(tools::read_collection(json.string()), from_json);
}

// Gives each test a fresh collection in a temporary directory. The collection is a subdirectory of
// it, so a test can put files outside the collection that are still removed at the end.
class CollectionDirectory : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tovak-collection-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_base = pattern;
    m_root = m_base / "templates";
    fs::create_directory(m_root);
  }

  // Symbolic links are removed themselves and not followed, so links that lead elsewhere do no
  // harm to their targets.
  void TearDown() override { fs::remove_all(m_base); }

  // Creates missing folders and replaces a file that exists. Binary mode and the explicit length
  // keep the bytes as given; the temporary stream is closed at the end of the statement, so the
  // file is complete when a test reads it.
  void write(const std::string& relative, std::string_view bytes)
  {
    const fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The target is stored as given and need not exist. A relative one is resolved from the folder
  // of the link, not from the collection's root.
  void link(const fs::path& target, const std::string& relative)
  {
    fs::create_directories((m_root / relative).parent_path());
    fs::create_symlink(target, m_root / relative);
  }

  // The fatal assertions cannot be used in a function that returns a value, so a failure is
  // recorded here and an empty collection returned.
  tools::Templates read() const
  {
    const auto templates = tools::read_collection_directory(m_root.string());
    EXPECT_TRUE(templates) << templates.error();
    return templates ? *templates : tools::Templates{};
  }

  // The counterpart of read() for collections that must be refused. An unexpected success gives an
  // empty message, in which the callers' searches find nothing.
  std::string failure() const
  {
    const auto templates = tools::read_collection_directory(m_root.string());
    EXPECT_FALSE(templates);
    return templates ? std::string() : templates.error();
  }

  fs::path m_base;
  fs::path m_root;
};

// A template's name is its file name without the folders and the final ".gitignore", so
// "ecu.test.gitignore" gives "ecu.test". The LICENSE at the top is taken under its own name.
// Upper-case letters sort before lower-case ones, which puts "Umbraco" before "ecu.test".
TEST_F(CollectionDirectory, NamesFromAnywhereByteForByteInByteWiseOrder)
{
  write("Rust.gitignore", "target\r\n/debug\n");
  write("Global/macOS.gitignore", ".DS_Store\n");
  write("community/DotNet/Umbraco.gitignore", "umbraco/\n");
  write("ecu.test.gitignore", "*.trf");
  write("LICENSE", "CC0 1.0 Universal\n");
  write("Empty.gitignore", "");
  // Not templates: other files, a LICENSE below the top, the file named just
  // ".gitignore", a directory named like a template, the clone's .git.
  write("README.md", "read me\n");
  write("community/LICENSE", "other\n");
  write(".gitignore", "*.swp\n");
  fs::create_directories(m_root / "Folder.gitignore");
  write(".git/info/Hidden.gitignore", "x\n");

  const tools::Templates want = {{"Empty", ""},
                                 {"LICENSE", "CC0 1.0 Universal\n"},
                                 {"Rust", "target\r\n/debug\n"},
                                 {"Umbraco", "umbraco/\n"},
                                 {"ecu.test", "*.trf"},
                                 {"macOS", ".DS_Store\n"}};
  EXPECT_EQ(read(), want);
}

// "Go" is taken from the top. Both "Elm" files are two folders deep, so "community/a" wins over
// "community/b"; likewise "Global" over "Zzz" for "Vim". The losing "Go" and "Elm" files are
// written first, so taking the first one created would fail.
TEST_F(CollectionDirectory, FewestFoldersWinThenTheSmallerPath)
{
  write("community/Go.gitignore", "deep\n");
  write("Go.gitignore", "top\n");
  write("Global/Go.gitignore", "global\n");
  write("community/b/Elm.gitignore", "b\n");
  write("community/a/Elm.gitignore", "a\n");
  write("Global/Vim.gitignore", "global\n");
  write("Zzz/Vim.gitignore", "zzz\n");
  const tools::Templates want = {{"Elm", "a\n"}, {"Go", "top\n"}, {"Vim", "global\n"}};
  EXPECT_EQ(read(), want);
}

TEST_F(CollectionDirectory, LinksAreFollowedToFilesInside)
{
  write("Leiningen.gitignore", "/target/\n");
  link("Leiningen.gitignore", "Clojure.gitignore");
  // Resolved from community/, this leads up to the collection's root and stays inside it.
  link("../Leiningen.gitignore", "community/Lein.gitignore");
  const tools::Templates want = {
    {"Clojure", "/target/\n"}, {"Lein", "/target/\n"}, {"Leiningen", "/target/\n"}};
  EXPECT_EQ(read(), want);
}

TEST_F(CollectionDirectory, LinksLeadingOutsideOrNowhereFailNamingThem)
{
  // Written directly, since write() puts its files below the collection's root.
  std::ofstream(m_base / "outside.gitignore") << "secret\n";
  // An absolute and a relative way out, a target that does not exist, and a folder inside the
  // collection. A real folder with a template's name is skipped, but a link to one is an error.
  const std::vector<std::pair<fs::path, std::string>> cases = {
    {m_base / "outside.gitignore", "Outside.gitignore"},
    {"../outside.gitignore", "Relative.gitignore"},
    {"Missing.gitignore", "Dangling.gitignore"},
    {"Global", "Folder.gitignore"},
  };
  // Makes the Global folder exist, so that the last link leads to a directory and does not dangle.
  write("Global/Vim.gitignore", "*.swp\n");
  for (const auto& [target, name] : cases) {
    SCOPED_TRACE(name);
    link(target, name);
    const std::string message = failure();
    EXPECT_NE(message.find(m_root.string() + "/" + name), std::string::npos) << message;
    // Removes the link and not its target, so that the next pass has just its own link to fail on.
    fs::remove(m_root / name);
  }
  // A link that leads outside fails even when a closer file has its name.
  link(m_base / "outside.gitignore", "community/Vim.gitignore");
  // "Global/Vim.gitignore" would win the name by its smaller path, yet the link that loses is
  // still checked.
  EXPECT_NE(failure().find("community/Vim.gitignore"), std::string::npos);
}

TEST_F(CollectionDirectory, TextsAndNamesMustBeUtf8)
{
  // In UTF-8 the byte E9 starts a three-byte sequence, which the line break after it cannot
  // continue.
  write("Latin1.gitignore", "caf\xe9\n");
  EXPECT_NE(failure().find("\"Latin1\" is not valid UTF-8"), std::string::npos);
  // The bad text has to go, or the next failure could be about it and not about the name.
  fs::remove(m_root / "Latin1.gitignore");
  write("Caf\xe9.gitignore", "x\n");
  // The message shows the offending byte as an escape, so it stays readable text itself.
  EXPECT_NE(failure().find("the template name \"Caf\\xE9\" is not valid UTF-8"), std::string::npos);
}

// The parent exists and the directory does not; that is an error and not an empty collection.
TEST_F(CollectionDirectory, AMissingDirectoryFails)
{
  const auto templates = tools::read_collection_directory((m_base / "nothing").string());
  ASSERT_FALSE(templates);
  EXPECT_EQ(templates.error(), (m_base / "nothing").string() + ": not a directory");
}

TEST(CollectionJson, DuplicateNamesAndNonStringMembersFail)
{
  char pattern[] = "/tmp/tovak-collection-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  // Each document is paired with the reason expected after the path. The deeply nested arrays must
  // be refused with the ordinary message, both as a member and as the whole document.
  const std::vector<std::pair<std::string, std::string>> cases = {
    {R"({"Go": "a", "Go": "b"})", "the template \"Go\" occurs twice"},
    {R"({"Go": 1})", "the member \"Go\" is not a string"},
    // Once undefined behaviour, converting a zero with an exponent.
    {R"({"Go": 0e-44})", "the member \"Go\" is not a string"},
    {R"(["Go"])", "the document is not a JSON object"},
    // Once a stack overflow.
    {R"({"Go": )" + std::string(150000, '[') + std::string(150000, ']') + "}",
     "the member \"Go\" is not a string"},
    {std::string(150000, '[') + std::string(150000, ']'), "the document is not a JSON object"},
  };
  for (const auto& [document, why] : cases) {
    // The nested documents are over 300000 bytes long, so the trace shows just their start.
    SCOPED_TRACE(document.substr(0, 40));
    const fs::path path = base / "collection.json";
    // Each pass replaces the same file, and the stream is closed before the reader opens it.
    std::ofstream(path, std::ios::binary) << document;
    const auto templates = tools::read_collection_json(path.string());
    ASSERT_FALSE(templates);
    EXPECT_EQ(templates.error(), path.string() + ": " + why);
  }
  fs::remove_all(base);
}

} // namespace
