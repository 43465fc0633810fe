// SPDX-License-Identifier: MIT
#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using logging::Filter;
using logging::Level;

namespace {

constexpr std::string_view k_cli = "tovak::cli::cli";
constexpr std::string_view k_updater = "tovak::updater";

Filter parse(std::string_view text)
{
  std::vector<std::string> warnings;
  Filter filter = Filter::parse(text, warnings);
  EXPECT_TRUE(warnings.empty()) << text << ": " << testing::PrintToString(warnings);
  return filter;
}

// A pattern of `count` escaped "(": no group at all.
std::string escaped_parentheses(std::size_t count)
{
  std::string pattern;
  for (std::size_t i = 0; i < count; ++i) {
    pattern += "\\(";
  }
  return pattern;
}

} // namespace

TEST(LogFilter, Warnings)
{
  const std::pair<std::string, std::vector<std::string>> cases[] = {
    {"a/b/c", {"invalid logging spec 'a/b/c' (too many '/'s)"}},
    {"info,tovak=nope", {"invalid logging spec 'nope'"}},
    {" tovak =  Verbose , x=1", {"invalid logging spec 'Verbose'", "invalid logging spec '1'"}},
    {"a=b=c,info", {"invalid logging spec 'a=b=c'"}},
    {"  ,, ,", {}},
    {"TRACE,tovak=,x=Off/^Show", {}},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> warnings;
    std::ignore = Filter::parse(text, warnings);
    EXPECT_EQ(warnings, expected) << text;
  }
}

TEST(LogFilter, BadRegexIsReportedAndTheDirectivesStay)
{
  std::vector<std::string> warnings;
  const Filter filter = Filter::parse("info/(unclosed", warnings);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_TRUE(warnings[0].starts_with("invalid regex filter - ")) << warnings[0];
  EXPECT_TRUE(filter.allows(Level::info, k_cli, "anything"));
}

TEST(LogFilter, PatternsTheRegexEngineCannotTakeAreRefused)
{
  // Huge numbers overflowed inside std::regex, deep nesting overflowed the
  // stack. The directives stay in force.
  constexpr std::string_view k_number = "number too large in a back-reference or repeat count";
  const std::pair<std::string, std::string_view> refused[] = {
    {"\\44444444444444444444", k_number},
    {"\\1234567", k_number},
    {"a{1234567}", k_number},
    {"a{1,1234567}", k_number},
    {std::string(65, '(') + "a" + std::string(65, ')'), "groups nested too deeply"},
  };
  for (const auto& [pattern, reason] : refused) {
    std::vector<std::string> warnings;
    const Filter filter = Filter::parse("info/" + pattern, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"invalid regex filter - " + std::string(reason)}) << pattern;
    EXPECT_TRUE(filter.allows(Level::info, k_cli, "anything")) << pattern;
  }
  // Up to the limits, and digits or parentheses that are neither, are fine.
  const std::pair<std::string, std::string> accepted[] = {
    {"a{2,3}b", "aab"},
    {"1234567890,1234567", "id 1234567890,1234567"},
    {std::string(64, '(') + "a" + std::string(64, ')'), "a"},
    {escaped_parentheses(70), std::string(70, '(')},
  };
  for (const auto& [pattern, message] : accepted) {
    const Filter filter = parse("info/" + pattern);
    EXPECT_TRUE(filter.allows(Level::info, k_cli, message)) << pattern;
  }
}

TEST(LogFilter, TooManySlashesLeaveTheDefault)
{
  std::vector<std::string> warnings;
  const Filter filter = Filter::parse("debug/a/b", warnings);
  EXPECT_TRUE(filter.enabled(Level::error, k_cli));
  EXPECT_FALSE(filter.enabled(Level::warn, k_cli));
  EXPECT_FALSE(filter.enabled(Level::debug, k_cli));
}

TEST(LogFilter, LongestMatchingPrefixDecides)
{
  struct Case
  {
    std::string text;
    Level level;
    std::string_view target;
    bool enabled;
  };
  const Case cases[] = {
    // The default: errors only.
    {"", Level::error, k_cli, true},
    {"", Level::warn, k_cli, false},
    {" , ", Level::error, k_cli, true},
    {"info", Level::info, k_cli, true},
    {"info", Level::debug, k_cli, false},
    {"Debug", Level::debug, k_updater, true},
    {"off", Level::error, k_cli, false},
    {"info,tovak=error", Level::info, k_cli, false},
    {"info,tovak=error", Level::error, k_cli, true},
    {"info,tovak=error", Level::info, "other", true},
    {"tovak=error,info", Level::info, k_cli, false},
    {"tovak::cli=debug,tovak=off", Level::debug, k_cli, true},
    {"tovak::cli=debug,tovak=off", Level::error, k_updater, false},
    {"tovak::cli::cmd=trace,info", Level::debug, k_cli, false},
    // A prefix alone, or with "=" and nothing, admits every level.
    {"tovak", Level::trace, k_cli, true},
    {"tovak=", Level::trace, k_updater, true},
    // Prefixes are compared byte-wise, not by path segment.
    {"tov=debug", Level::debug, k_cli, true},
    // With directives but none for the target, nothing passes.
    {"tovak", Level::error, "other", false},
    // A later directive for the same prefix replaces the earlier one.
    {"tovak=debug,tovak=warn", Level::info, k_cli, false},
    {"tovak=debug,tovak=warn", Level::warn, k_cli, true},
    {"info,warn", Level::info, k_cli, false},
  };
  for (const Case& c : cases) {
    const Filter filter = parse(c.text);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled)
      << '"' << c.text << "\" level " << static_cast<int>(c.level) << ' ' << c.target;
  }
}

TEST(LogFilter, MessageFilter)
{
  const Filter filter = parse("debug/Show");
  EXPECT_TRUE(filter.allows(Level::debug, k_cli, "Show [\"go\"]"));
  EXPECT_TRUE(filter.allows(Level::info, k_cli, "Not Shown"));
  EXPECT_FALSE(filter.allows(Level::info, k_cli, "Adding [\"go\"]"));
  EXPECT_FALSE(filter.allows(Level::trace, k_cli, "Show [\"go\"]"));

  const Filter anchored = parse("info/^Add.*\"b\"");
  EXPECT_TRUE(anchored.allows(Level::info, k_cli, "Adding [\"a\", \"b\"]"));
  EXPECT_FALSE(anchored.allows(Level::info, k_cli, "Not Adding [\"b\"]"));
}

TEST(LogFormat, Layout)
{
  const std::time_t time = 1740816930; // 2025-03-01T08:15:30Z
  EXPECT_EQ(logging::format_line(time, Level::info, k_cli, "Adding [\"Go\", \"Kotlin\"]", false),
            "[2025-03-01T08:15:30Z INFO  tovak::cli::cli] Adding [\"Go\", \"Kotlin\"]\n");
  EXPECT_EQ(logging::format_line(0, Level::warn, "t", "", false), "[1970-01-01T00:00:00Z WARN  t] \n");
  // Continuation lines are indented, a final line break included.
  EXPECT_EQ(logging::format_line(time, Level::debug, k_cli, "one\ntwo\n", false),
            "[2025-03-01T08:15:30Z DEBUG tovak::cli::cli] one\n    two\n    \n");
}

TEST(LogFormat, Colours)
{
  const std::pair<Level, std::string> cases[] = {
    {Level::error, "\x1b[1m\x1b[31mERROR\x1b[0m"},
    {Level::warn, "\x1b[33mWARN \x1b[0m"},
    {Level::info, "\x1b[32mINFO \x1b[0m"},
    {Level::debug, "\x1b[34mDEBUG\x1b[0m"},
    {Level::trace, "\x1b[36mTRACE\x1b[0m"},
  };
  for (const auto& [level, label] : cases) {
    EXPECT_EQ(logging::format_line(1740816930, level, "t", "m\nn", true),
              "\x1b[90m[\x1b[0m2025-03-01T08:15:30Z " + label + " t\x1b[90m]\x1b[0m m\n    n\n");
  }
}
