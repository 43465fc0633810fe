// SPDX-License-Identifier: MIT
//
// What the two log filter targets check. An input is a filter text
// (TOVAK_LOG), optionally followed by a NUL byte and a message. Parsing
// never fails (problems become warnings), a text with more than one "/"
// leaves the default filter, a record passes only where its level is
// enabled, and testing and formatting records with the result is safe.
#pragma once

#include "support.hpp"

#include "logging/filter.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct FilterInput
{
  std::string_view text;
  std::string_view message;
};

[[nodiscard]] inline FilterInput split_filter_input(std::string_view input)
{
  const std::size_t nul = input.find('\0');
  return {input.substr(0, nul), nul == std::string_view::npos ? "Adding [\"go\"]" : input.substr(nul + 1)};
}

inline void check_log_filter(const FilterInput& input)
{
  constexpr std::array targets = {std::string_view("tovak::cli::cli"), std::string_view("tovak::updater"),
                                  std::string_view("tovak"), std::string_view("")};
  constexpr std::array levels = {logging::Level::error, logging::Level::warn, logging::Level::info,
                                 logging::Level::debug, logging::Level::trace};

  std::vector<std::string> warnings;
  const logging::Filter filter = logging::Filter::parse(input.text, warnings);
  FUZZ_CHECK(std::none_of(warnings.begin(), warnings.end(), [](const std::string& w) { return w.empty(); }));
  const bool too_many_slashes = std::count(input.text.begin(), input.text.end(), '/') > 1;
  FUZZ_CHECK(!too_many_slashes || warnings.size() == 1);

  // Whether the message passes where its level is enabled, which depends on
  // neither: searched once, as the program searches each record once.
  std::optional<bool> passes;
  for (const std::string_view target : targets) {
    for (const logging::Level level : levels) {
      const bool enabled = filter.enabled(level, target);
      if (too_many_slashes) {
        FUZZ_CHECK(enabled == (level == logging::Level::error));
      }
      if (!enabled) {
        FUZZ_CHECK(!filter.allows(level, target, input.message));
      } else if (!passes) {
        passes = filter.allows(level, target, input.message);
      }
    }
  }
  const std::string line = logging::format_line(0, logging::Level::info, "tovak", input.message, true);
  FUZZ_CHECK(line.ends_with('\n'));
}

} // namespace fuzz
