// SPDX-License-Identifier: MIT
//
// The process-wide logging facility. Configured once at start-up from two
// environment variables and never changed:
//
//   TOVAK_LOG        filter: comma-separated directives, optionally followed
//                    by "/" and a regular expression the message must match.
//                    A directive is a level ("info"), a target prefix
//                    ("tovak::cli"), or "prefix=level". Unset or empty:
//                    errors only, so by default tovak logs nothing.
//   TOVAK_LOG_STYLE  "always", "never", or anything else for automatic
//                    colouring on a terminal.
//
// Each record that passes is one line on standard error:
//   [2025-03-01T08:15:30Z INFO  tovak::cli::cli] Adding ["Go"]
//
// Logging costs nothing when a record is filtered out: the TOVAK_LOG macro
// tests enabled() before formatting.
#pragma once

#include <fmt/format.h>

#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

enum class Level { error = 1, warn, info, debug, trace };

// The most verbose level a directive lets through; off lets nothing through.
enum class LevelFilter { off = 0, error, warn, info, debug, trace };

struct Directive
{
  std::optional<std::string> prefix; // none: every target
  LevelFilter level;
};

class Filter
{
public:
  // The default filter: errors only.
  Filter();

  // Parses a filter text. Problems are collected in `warnings` (each the
  // text that goes between "warning: " and ", ignoring it") and the
  // offending piece is skipped.
  static Filter parse(std::string_view text, std::vector<std::string>& warnings);

  // Whether records of `level` for `target` may pass (before the message
  // test).
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;

  // Whether a record passes as a whole.
  [[nodiscard]] bool allows(Level level, std::string_view target, std::string_view message) const;

private:
  void add(Directive directive);

  // Sorted by prefix length, shortest first, so the last match is the
  // longest.
  std::vector<Directive> m_directives;
  std::shared_ptr<const std::regex> m_message;
};

// The line for one record, with its line break. Continuation lines of a
// multi-line message are indented by four spaces.
[[nodiscard]] std::string format_line(std::time_t time,
                                      Level level,
                                      std::string_view target,
                                      std::string_view message,
                                      bool colour);

// Installs the facility from the environment; prints a warning line on
// standard error for each problem in the filter variable.
void init_from_env();

// Installs `filter` directly (for tests).
void install(Filter filter, bool colour);

[[nodiscard]] bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string_view message);

} // namespace logging

#define TOVAK_LOG(level_, target_, ...)                                                            \
  do {                                                                                             \
    if (::logging::enabled((level_), (target_))) {                                                 \
      ::logging::write((level_), (target_), ::fmt::format(__VA_ARGS__));                           \
    }                                                                                              \
  } while (false)

#define LOG_INFO(target_, ...) TOVAK_LOG(::logging::Level::info, target_, __VA_ARGS__)
#define LOG_DEBUG(target_, ...) TOVAK_LOG(::logging::Level::debug, target_, __VA_ARGS__)
