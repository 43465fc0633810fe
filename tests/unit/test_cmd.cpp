// SPDX-License-Identifier: MIT
//
// The pure pieces of the command functions: the de-duplication of the
// values given to `local`.
#include "cli/cmd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(RemoveDuplicates, KeepsTheFirstOccurrenceOfEachValue)
{
  using Values = std::vector<std::string>;
  const std::string long_value(40, 'l'); // beyond the small-string buffer
  const std::pair<Values, Values> cases[] = {
    {{".idea", ".idea/", ".idea"}, {".idea", ".idea/"}},
    {{"Build/", "build/"}, {"Build/", "build/"}},
    {{"b", "a", "b", "a", "c"}, {"b", "a", "c"}},
    {{"", " ", "", "#x", "#x"}, {"", " ", "#x"}},
    {{long_value, "s", long_value, "s"}, {long_value, "s"}},
    {{}, {}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(cli::cmd::remove_duplicates(input), expected);
  }
}
