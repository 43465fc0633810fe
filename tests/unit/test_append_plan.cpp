// SPDX-License-Identifier: MIT
//
// The merge of one append: runs of one sign, which lines the file holds that
// must be written again, and the order of the values of `local`.
#include "core/append_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string_view>;

struct Case
{
  const char* what;
  std::vector<Lines> templates;
  std::unordered_set<std::string_view> present;
  Lines expected;
};

} // namespace

TEST(AppendPlan, WritesRunByRunAcrossTemplates)
{
  const Case cases[] = {
    {"one run, sorted", {{"target", "debug", "*.pdb"}}, {}, {"*.pdb", "debug", "target"}},
    {"two runs: exceptions last", {{"c", "a", "!b", "!a"}}, {}, {"a", "c", "!a", "!b"}},
    {"template order between runs", {{"!b", "a", "!a", "c"}}, {}, {"!b", "a", "!a", "c"}},
    {"a later pattern stays after the exception",
     {{"jobs/**/builds/", "!jobs/**/", "jobs/**/*workspace"}},
     {},
     {"jobs/**/builds/", "!jobs/**/", "jobs/**/*workspace"}},
    {"run by run across templates",
     {{"a", "!b", "c"}, {"y", "x", "!z"}},
     {},
     {"a", "x", "y", "!b", "!z", "c"}},
    {"a template that begins with an exception",
     {{"!a", "b"}, {"c"}},
     {},
     {"c", "!a", "b"}},
    {"a line in two runs is written in both",
     {{"x"}, {"y", "!x*", "x"}},
     {},
     {"x", "y", "!x*", "x"}},
    {"once per run", {{"a", "a", "!b", "a"}, {"a"}}, {}, {"a", "!b", "a"}},
    {"no templates", {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::plan_append(c.templates, c.present), c.expected) << c.what;
  }
}

TEST(AppendPlan, LeavesOutWhatTheFileHoldsUnlessItsMeaningNeedsIt)
{
  const Case cases[] = {
    {"present lines go", {{"a", "b", "!c"}}, {"b"}, {"a", "!c"}},
    {"an exception after a pattern that overlaps it",
     {{".env", ".env.*", "!.env.example"}},
     {"!.env.example"},
     {".env", ".env.*", "!.env.example"}},
    {"an exception after patterns that do not overlap it",
     {{"*.log", "!keep.txt"}},
     {"!keep.txt"},
     {"*.log"}},
    {"a pattern after an exception that overlaps it",
     {{"x", "!keep.log", "*.log"}},
     {"*.log"},
     {"x", "!keep.log", "*.log"}},
    {"a pattern after an exception that does not",
     {{"x", "!keep.txt", "*.log"}},
     {"*.log"},
     {"x", "!keep.txt"}},
    {"an earlier line that is not written does not count",
     {{"*.log", "!keep.log"}},
     {"*.log", "!keep.log"},
     {}},
    {"only lines of the other sign count",
     {{"*.log", "debug.log"}},
     {"debug.log"},
     {"*.log"}},
    {"only the same template counts",
     {{"*.log"}, {"!keep.log"}},
     {"!keep.log"},
     {"*.log"}},
    {"another template writing the earlier line in its run counts",
     {{"a", "!b", "*.log", "!keep.log"}, {"x", "!x.log", "*.log"}},
     {"*.log", "!keep.log"},
     {"a", "x", "!b", "!x.log", "*.log", "!keep.log"}},
    {"a line repeated in a later run of the same template",
     {{"a/*", "!a/b", "a/*"}},
     {"a/*"},
     {"!a/b", "a/*"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::plan_append(c.templates, c.present), c.expected) << c.what;
  }
}

TEST(AppendOrder, ExceptionsFollowAllOtherEntries)
{
  using Lines = std::vector<std::string>;
  const std::pair<Lines, Lines> cases[] = {
    {{"debug", "*.pdb", "target"}, {"*.pdb", "debug", "target"}},
    {{"!.vscode/settings.json", ".vscode/*", "!*.code-workspace", "*.vsix"},
     {"*.vsix", ".vscode/*", "!*.code-workspace", "!.vscode/settings.json"}},
    {{"b", "a", "ab"}, {"a", "ab", "b"}},                 // a prefix sorts first
    {{"\xC3\xA9", "z", "Z"}, {"Z", "z", "\xC3\xA9"}},     // bytes, not letters
    {{" !x", "!x", "x"}, {" !x", "x", "!x"}},             // only a first "!" counts
    {{"!b", "!a"}, {"!a", "!b"}},
    {{""}, {""}},
    {{}, {}},
  };
  for (auto [input, expected] : cases) {
    core::order_for_append(input);
    EXPECT_EQ(input, expected);
  }
}
