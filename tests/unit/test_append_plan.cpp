// SPDX-License-Identifier: MIT
//
// The merge of one append: runs of one sign, which lines the file holds that
// must be written again, and the order of the values of `local`.
#include "core/append_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string_view>;

// One row of a table test. The templates are in the order they were asked for, each with its lines
// from the top down. The plan is compared with `expected` element by element, so a right set of
// lines in the wrong order fails too.
struct Case
{
  const char* what;
  std::vector<Lines> templates;
  // The lines the file holds, from its top down.
  Lines file;
  Lines expected;
};

// The held lines of a file of `lines`, each at the place of its last
// occurrence.
core::HeldLines held_in(const Lines& lines)
{
  core::HeldLines held;
  // The byte offset at which the next line starts, counting one byte for each line break.
  std::size_t place = 0;
  for (const std::string_view line : lines) {
    // Assignment overwrites an earlier place, which makes the last occurrence count. For
    // "!keep.log", "*.log", "!keep.log" the places are 0, 10 and 16, so the exception ends up at
    // 16, below the pattern at 10.
    held[line] = place;
    place += line.size() + 1;
  }
  return held;
}

void expect_plans(const std::vector<Case>& cases)
{
  for (const Case& c : cases) {
    // A failed expectation does not end the loop, so one run reports each failing row by its
    // `what`.
    EXPECT_EQ(core::plan_append(c.templates, held_in(c.file)), c.expected) << c.what;
  }
}

} // namespace

// The file is empty in these rows, so they show the merge alone. Runs with the same position are
// joined across the templates, sorted and stripped of duplicates. The first run is one of
// patterns: a template that begins with an exception has an empty first run, which is why {"!a",
// "b"} and {"c"} give "c", "!a", "b".
TEST(AppendPlan, WritesRunByRunAcrossTemplates)
{
  expect_plans({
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
  });
}

// A held line is written again when a line of the other sign from an earlier run overlaps it and
// would otherwise end up below it, either because that line is being written now or because the
// file holds it further down. With "!keep.log" at 0 and "*.log" at 10, the exception is repeated
// but the pattern is not. Repeats carry on through later runs: in the last row "!keep.log" is
// written again, and so "keep.log" must follow it.
TEST(AppendPlan, LeavesOutWhatTheFileHoldsUnlessItsMeaningNeedsIt)
{
  expect_plans({
    {"held lines go", {{"a", "b", "!c"}}, {"b"}, {"a", "!c"}},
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
    {"an earlier line held above it does not count",
     {{"*.log", "!keep.log"}},
     {"*.log", "!keep.log"},
     {}},
    {"an earlier line held below it counts",
     {{"*.log", "!keep.log"}},
     {"!keep.log", "*.log"},
     {"!keep.log"}},
    {"the last occurrence counts",
     {{"*.log", "!keep.log"}},
     {"!keep.log", "*.log", "!keep.log"},
     {}},
    {"only lines of the other sign count",
     {{"*.log", "debug.log"}},
     {"debug.log"},
     {"*.log"}},
    {"an earlier line of another template counts",
     {{"*.log"}, {"!keep.log"}},
     {"!keep.log"},
     {"*.log", "!keep.log"}},
    {"a line of another template in a later run does not",
     {{"a", "!b", "*.log"}, {"!keep.log"}},
     {"!keep.log"},
     {"a", "!b", "*.log"}},
    {"a line held below that does not overlap",
     {{"*.txt", "!keep.log"}},
     {"!keep.log", "*.txt"},
     {}},
    {"another template writing the earlier line in its run counts",
     {{"a", "!b", "*.log", "!keep.log"}, {"x", "!x.log", "*.log"}},
     {"*.log", "!keep.log"},
     {"a", "x", "!b", "!x.log", "*.log", "!keep.log"}},
    {"a line repeated in a later run of the same template",
     {{"a/*", "!a/b", "a/*"}},
     {"a/*"},
     {"!a/b", "a/*"}},
    {"a held line is decided in its last run only",
     {{"k/*"}, {"x", "!k/a", "k/*"}},
     {"!k/a", "k/*"},
     {"x"}},
    {"a line written again counts for the later runs",
     {{"*.log", "!keep.log", "keep.log"}},
     {"!keep.log", "keep.log", "*.log"},
     {"!keep.log", "keep.log"}},
  });
}

// Whatever order the file got its lines in, an append must leave the exception effective, and a
// second append must find nothing to do.
TEST(AppendPlan, DecidesAsAnAppendIntoAnEmptyFileDoes)
{
  // Visual Studio's pattern over bin/ in an early run, Symfony's exception
  // for bin/console in a later one, whichever of them the file got first.
  const Lines visual_studio = {"**/[Bb]in/*", "!a"};
  const Lines symfony = {"/app/*", "!app/k", "/bin/*", "!bin/console"};
  const std::vector<Lines> both = {visual_studio, symfony};
  // The base of a reverse iterator is one past the element found, so this is the index of the last
  // occurrence plus one, and 0 for a line that is absent. A missing exception therefore fails the
  // comparison below.
  const auto last = [](const Lines& lines, std::string_view line) {
    return std::find(lines.rbegin(), lines.rend(), line).base() - lines.begin();
  };
  const Lines fresh = core::plan_append(both, {});
  EXPECT_EQ(fresh, (Lines{"**/[Bb]in/*", "/app/*", "!a", "!app/k", "/bin/*", "!bin/console"}));
  // The starting files are one template alone, the merged result, and the two templates one after
  // the other in both orders. In the third, "!bin/console" is held above the pattern and has to be
  // repeated.
  for (const Lines& file : {symfony, fresh, Lines{"/app/*", "!app/k", "/bin/*", "!bin/console", "**/[Bb]in/*", "!a"},
                            Lines{"**/[Bb]in/*", "!a", "/app/*", "!app/k", "/bin/*", "!bin/console"}}) {
    Lines result = file;
    const Lines plan = core::plan_append(both, held_in(file));
    // The plan goes at the end, as in a real append, so its lines lie below what the file held.
    result.insert(result.end(), plan.begin(), plan.end());
    EXPECT_GT(last(result, "!bin/console"), last(result, "**/[Bb]in/*")) << ::testing::PrintToString(file);
    // The same append again writes nothing.
    EXPECT_EQ(core::plan_append(both, held_in(result)), Lines{}) << ::testing::PrintToString(file);
  }
}

TEST(AppendOrder, ExceptionsFollowAllOtherEntries)
{
  using Owned = std::vector<std::string>;
  const std::pair<Owned, Owned> cases[] = {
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
  // Each pair is copied because the function sorts its argument in place and the table is const.
  for (auto [input, expected] : cases) {
    core::order_for_append(input);
    EXPECT_EQ(input, expected);
  }
}
