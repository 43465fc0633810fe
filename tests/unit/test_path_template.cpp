// SPDX-License-Identifier: MIT
#include "updater/installation/path_template.hpp"

#include <gtest/gtest.h>

// Passes each table row to fill_path_template, which fills one key per call. Placeholders for
// other keys stay as they are, so a template with several keys needs a call for each.
TEST(PathTemplate, ReplacesEveryPlaceholderForTheKey)
{
  struct Case
  {
    const char* path_template;
    const char* key;
    const char* value;
    const char* filled;
  };
  // Blanks next to the braces are skipped, blanks inside the key are not. In "{{{bin}}}" the inner
  // two pairs are the placeholder, so one brace is left on either side.
  const Case cases[] = {
    {"tovak", "bin", "tovak", "tovak"},
    {"{{bin}}", "bin", "tovak", "tovak"},
    {"{{version}}/{{ bin }}", "bin", "tovak", "{{version}}/tovak"},
    {"{{version}}/{{ bin }}", "version", "0.0.9", "0.0.9/{{ bin }}"},
    {"{{ \t\n\v\f\rbin\r\n }}", "bin", "x", "x"},
    {"{{bin}}-{{bin}}", "bin", "t", "t-t"},
    {"{{{bin}}}", "bin", "t", "{t}"},
    {"{{bin}", "bin", "t", "{{bin}"},
    {"{bin}", "bin", "t", "{bin}"},
    {"{{binary}}", "bin", "t", "{{binary}}"},
    {"{{ b in }}", "bin", "t", "{{ b in }}"},
    {"{{target}}", "target", "$1\\0", "$1\\0"}, // inserted literally
    {"", "bin", "t", ""},
  };
  for (const auto& [path_template, key, value, filled] : cases) {
    EXPECT_EQ(updater::fill_path_template(path_template, key, value), filled) << path_template;
  }
}
