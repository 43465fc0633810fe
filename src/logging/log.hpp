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
//                    The filter itself is in logging/filter.hpp.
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
#include <string>
#include <string_view>

namespace logging {

enum class Level { error = 1, warn, info, debug, trace };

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
