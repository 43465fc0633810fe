// SPDX-License-Identifier: MIT
//
// The log filter setting (TOVAK_LOG): an input is a filter text, optionally
// followed by a NUL byte and a message. Parsing never fails (problems become
// warnings), a text with more than one "/" leaves the default filter, and
// testing and formatting records with the result is safe.
#include "support.hpp"

#include "logging/filter.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::array k_targets = {std::string_view("tovak::cli::cli"), std::string_view("tovak::updater"),
                                  std::string_view("tovak"), std::string_view("")};
constexpr std::array k_levels = {logging::Level::error, logging::Level::warn, logging::Level::info,
                                 logging::Level::debug, logging::Level::trace};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string_view input = fuzz::bytes(data, size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view message = nul == std::string_view::npos ? "Adding [\"go\"]" : input.substr(nul + 1);

  std::vector<std::string> warnings;
  const logging::Filter filter = logging::Filter::parse(text, warnings);
  FUZZ_CHECK(std::none_of(warnings.begin(), warnings.end(), [](const std::string& w) { return w.empty(); }));
  const bool too_many_slashes = std::count(text.begin(), text.end(), '/') > 1;
  FUZZ_CHECK(!too_many_slashes || warnings.size() == 1);

  for (const std::string_view target : k_targets) {
    for (const logging::Level level : k_levels) {
      const bool enabled = filter.enabled(level, target);
      if (too_many_slashes) {
        FUZZ_CHECK(enabled == (level == logging::Level::error));
      }
      // A record that passes as a whole is enabled.
      FUZZ_CHECK(!filter.allows(level, target, message) || enabled);
    }
  }
  const std::string line = logging::format_line(0, logging::Level::info, "tovak", message, true);
  FUZZ_CHECK(line.ends_with('\n'));
  return 0;
}
