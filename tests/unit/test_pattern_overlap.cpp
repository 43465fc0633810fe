// SPDX-License-Identifier: MIT
//
// Whether two ignore-file lines can match a common path, as git matches.
#include "core/pattern_overlap.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case
{
  std::string a, b;
  bool overlap;
};

void expect_cases(const std::vector<Case>& cases)
{
  for (const auto& [a, b, overlap] : cases) {
    EXPECT_EQ(core::patterns_overlap(a, b), overlap)
      << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
    EXPECT_EQ(core::patterns_overlap(b, a), overlap)
      << ::testing::PrintToString(b) << " / " << ::testing::PrintToString(a);
  }
}

} // namespace

TEST(PatternOverlap, LiteralsAndAnchoring)
{
  expect_cases({
    {"a", "a", true},
    {"a", "b", false},
    {"!a", "a", true},                 // the sign does not matter
    {"a", "b/a", true},                // no "/": the last segment, at any depth
    {"/a", "a", true},
    {"/a", "b/a", false},              // both anchored, different paths
    {"a/b", "b", true},
    {"a/b", "c/b", false},
    {"a/b", "/a/b", true},             // an inner "/" anchors like a leading one
    {"a/", "a", true},                 // directories only: any path may be one
    {"a/", "a/b", false},
    {"a/b/", "a/b", true},
    {"a", "ab", false},
  });
}

TEST(PatternOverlap, Wildcards)
{
  expect_cases({
    {"*.log", "debug.log", true},
    {"*.log", "*.txt", false},
    {"*.log", "!keep.log", true},
    {".env.*", "!.env.example", true},
    {"a/*", "a/b", true},
    {"a/*", "a/b/c", false},           // "*" stops at "/"
    {"a/*/c", "a/b/c", true},
    {"a/?", "a/b", true},
    {"a/?", "a/bc", false},
    {"?", "ab", false},
    {"??", "ab", true},
    {"\xC3\xA9", "?", false},          // "?" is one byte
    {"\xC3\xA9", "??", true},
    {"*a", "b*", true},                // "ba"
    {"a*", "*b", true},
    {"a*b", "*c", false},
    {"*", "a/b", true},
    {".*", "?.", false},               // only "..", which is no name
    {".", "*", false},
    {"..", "?*", false},
    {"...", "?*", true},
    {"a/./b", "*/*/*", false},
  });
}

TEST(PatternOverlap, DoubleStars)
{
  expect_cases({
    {"a/**", "a/b/c", true},
    {"a/**", "/a", false},             // inside "a", not "a" itself
    {"a/**", "*", true},               // "a/x" ends in any name
    {"a/**/c", "a/c", true},           // "/**/" may match no directory
    {"a/**/c", "a/x/y/c", true},
    {"a/**/c", "a/x/d", false},
    {"**/c", "c", true},
    {"**/c", "/x/y/c", true},
    {"**/c", "x/d", false},
    {"**/a", "ba", false},             // "**/" matches nothing or ends at a "/"
    {"/**/a", ".a/", false},
    {"x/**/a", "x/ba", false},
    {"jobs/**/", "jobs/**/*workspace", true},
    {"!jobs/**/", "jobs/x/builds", true},
    {"jobs/**/builds/", "jobs/*/workspace", false},
    {"a**b", "a/x/b", false},          // not between "/": one "*"
    {"x/a*b**", "x/ab/c", false},
    {"**", "a/b", true},               // no "/": any last segment
    // Git compares what stands before the first wildcard on its own, so a
    // "**" there counts as standing at the start.
    {"ab**/c", "abc", true},
    {"ab**/c", "ab/c", true},
    {"ab**/c", "abx/y/c", true},
    {"x/ab**", "x/abq/r", true},
    {"**\\/c", "/c", false},           // no empty match before an escaped "/"
    {"**\\/c", "x/c", true},
  });
}

TEST(PatternOverlap, Classes)
{
  expect_cases({
    {"[ab]", "b", true},
    {"[ab]", "c", false},
    {"[!ab]", "a", false},
    {"[^ab]", "c", true},
    {"[a-c]", "b", true},
    {"[a-c]", "d", false},
    {"[c-a]", "[!c]", false},          // "c", then an empty range
    {"[c-a]", "c", true},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[a-]", "-", true},
    {"[\\]]", "]", true},
    {"a[/]b", "a/b", false},           // a class never matches "/"
    {"a[!x]b", "a/b", false},
    {"[[:digit:]]", "5", true},
    {"[[:digit:]]", "a", false},
    {"[[:alpha:][:digit:]]", "5", true},
    {"[[:space:]]x", "\vx", false},    // git's blanks: tab, line feed, carriage return, blank
    {"[[:space:]]x", "\tx", true},
    {"[[:upper:]]", "a", false},
    {"[[:punct:]]", "_", true},
    {"[[:]", "\\[", true},             // no ":]": a "[" like any other
    {"[[:nosuch:]]", "*", false},      // an unknown class matches nothing
    {"a[b", "*", false},               // an open class matches nothing
    {"[\xC3\xA9]", "?", true},         // a byte of it
  });
}

TEST(PatternOverlap, LinesAsGitReadsThem)
{
  expect_cases({
    {"a ", "a", true},                 // unescaped trailing blanks go
    {"a  ", "a", true},
    {"a\\ ", "a", false},              // an escaped one stays
    {"a\\ ", "a?", true},
    {"a \\", "*", false},              // a backslash at the end matches nothing
    {"a\t", "a", false},               // only blanks are trimmed
    {"a\r", "a", true},                // the "\r" belongs to the line break
    {"\\!a", "!a", false},             // literally "!a", against "a"
    {"\\!a", "!\\!a", true},
    {"\\#a", "#a", false},             // a comment matches nothing
    {"\\#a", "?a", true},
    {" a", "a", false},                // leading blanks are part of the name
    {"", "*", false},
    {"   ", "*", false},
    {"!", "*", false},
    {"/", "*", false},
    {std::string("a\0b", 3), "a", true}, // NUL ends the line
  });
  // A value given to `local` that holds a line break is more than one line:
  // taken to overlap anything.
  EXPECT_TRUE(core::patterns_overlap("x\n!y", "z"));
  // Two lines of thousands of bytes are not searched: taken to overlap.
  EXPECT_TRUE(core::patterns_overlap(std::string(5000, 'a'), std::string(5000, 'b')));
  EXPECT_FALSE(core::patterns_overlap(std::string(500, 'a'), std::string(500, 'b')));
}

TEST(OverlapSearch, AGroupAnswersForTheLinesPlacedAfterTheLine)
{
  core::OverlapSearch search;
  const core::OverlapSearch::Group group = search.add_group();
  // Lines that the index files by how their paths begin, by how they end,
  // by neither, and lines it cannot file.
  const std::vector<std::pair<std::string, std::size_t>> members = {
    {"logs-1/*", 10}, {"logs-12/*", 20}, {"*.log", 30}, {"build/", 40}, {"[ab]?", 50},
    {"x\ny", 60}, {"a[b", 70}, {std::string(3000, 'q'), 80},
  };
  for (const auto& [line, place] : members) {
    search.insert(group, search.add(line), place);
  }
  struct Case
  {
    std::string line;
    std::size_t after;
    bool overlap;
  };
  const Case cases[] = {
    {"!logs-12/keep", 0, true},
    {"!logs-12/keep", 20, true},        // the line break of "x\ny" still stands after it
    {"!logs-12/keep", 60, false},
    {"!logs-1/keep.log", 25, true},     // "*.log"
    {"!logs-1/keep.txt", 0, true},      // "logs-1/*"
    {"!logs-1/keep.txt", 10, true},     // "x\ny"
    {"!logs-1/keep.txt", 61, false},
    {"!src/build", 35, true},           // "build/"
    {"!src/build", 40, true},           // "x\ny"
    {"!ax", 45, true},                  // "[ab]?"
    {"!ax", 60, false},
    {"!" + std::string(3000, 'r'), 70, true}, // too long to search with the other
    {"!" + std::string(30, 'r'), 70, false},
    {"y\nz", 70, true},                 // overlaps any line after it
    {"y\nz", 80, false},
    {"c[d", 0, true},                   // matches nothing, but "x\ny" overlaps anything
    {"c[d", 60, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search.overlaps_any(group, search.add(c.line), c.after), c.overlap)
      << ::testing::PrintToString(c.line) << " after " << c.after;
  }
  EXPECT_FALSE(search.exhausted());
}

TEST(OverlapSearch, OnceTheBudgetIsSpentEveryAnswerIsYes)
{
  // Enough for a few looks, not for a search.
  core::OverlapSearch search(4);
  const core::OverlapSearch::Line a = search.add("a/*/*/*/b");
  const core::OverlapSearch::Line b = search.add("a/*/*/*/*/b");
  const core::OverlapSearch::Line c = search.add("c");
  EXPECT_FALSE(search.overlap(a, c));
  EXPECT_FALSE(search.exhausted());
  EXPECT_TRUE(search.overlap(a, b));
  EXPECT_TRUE(search.exhausted());
  EXPECT_TRUE(search.overlap(a, c));
  EXPECT_FALSE(core::patterns_overlap("a/*/*/*/b", "a/*/*/*/*/b"));
}
