// SPDX-License-Identifier: MIT
//
// Filter semantics: among the directives whose prefix starts the record's
// target (a directive without prefix counts for every target), the one with
// the longest prefix decides; a later directive with the same prefix
// replaces an earlier one. With no directive at all, errors only.
#include "logging/log.hpp"

#include "util/terminal.hpp"
#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include <unistd.h>

namespace logging {

namespace {

constexpr std::array<std::string_view, 6> k_level_names = {
  "off", "error", "warn", "info", "debug", "trace"};

std::optional<LevelFilter> parse_level(std::string_view text)
{
  for (std::size_t i = 0; i < k_level_names.size(); ++i) {
    const std::string_view name = k_level_names[i];
    if (name.size() == text.size()
        && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           })) {
      return static_cast<LevelFilter>(i);
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// std::regex (libstdc++) reads the number of a back-reference or a repeat
// count into a long without checking for overflow, and compiles groups by
// recursion, one level of the stack per "(": a filter with a huge number or
// deep nesting would crash the program. Such patterns are refused before
// compiling; no message filter comes near the limits. The reason, or nothing.
std::optional<std::string_view> unsafe_pattern(std::string_view pattern)
{
  constexpr std::size_t k_max_digits = 6;
  constexpr std::size_t k_max_depth = 64;
  const auto digits_at = [&](std::size_t pos) {
    std::size_t count = 0;
    while (pos + count < pattern.size() && pattern[pos + count] >= '0' && pattern[pos + count] <= '9') {
      ++count;
    }
    return count;
  };
  constexpr std::string_view k_too_large = "number too large in a back-reference or repeat count";
  std::size_t depth = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (digits_at(i + 1) > k_max_digits) {
        return k_too_large;
      }
      ++i; // an escaped character is no group
    } else if (c == '{') {
      // "{n}", "{n,}" or "{n,m}"
      const std::size_t first = digits_at(i + 1);
      const std::size_t comma = i + 1 + first;
      if (first > k_max_digits
          || (comma < pattern.size() && pattern[comma] == ',' && digits_at(comma + 1) > k_max_digits)) {
        return k_too_large;
      }
    } else if (c == '(') {
      if (++depth > k_max_depth) {
        return "groups nested too deeply";
      }
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

struct State
{
  Filter filter;
  bool colour = false;
};

State& state()
{
  static State s;
  return s;
}

std::string_view level_label(Level level)
{
  switch (level) {
  case Level::error: return "ERROR";
  case Level::warn: return "WARN ";
  case Level::info: return "INFO ";
  case Level::debug: return "DEBUG";
  case Level::trace: return "TRACE";
  }
  return "TRACE";
}

std::string_view level_style(Level level)
{
  using namespace util::terminal;
  switch (level) {
  case Level::error: return k_bold_red;
  case Level::warn: return k_yellow;
  case Level::info: return k_green;
  case Level::debug: return k_blue;
  case Level::trace: return k_cyan;
  }
  return k_cyan;
}

} // namespace

Filter::Filter() = default;

void Filter::add(Directive directive)
{
  const auto same = std::find_if(m_directives.begin(), m_directives.end(), [&](const Directive& d) {
    return d.prefix == directive.prefix;
  });
  if (same != m_directives.end()) {
    *same = std::move(directive);
    return;
  }
  m_directives.push_back(std::move(directive));
  std::stable_sort(m_directives.begin(), m_directives.end(), [](const Directive& a, const Directive& b) {
    return (a.prefix ? a.prefix->size() : 0) < (b.prefix ? b.prefix->size() : 0);
  });
}

Filter Filter::parse(std::string_view text, std::vector<std::string>& warnings)
{
  Filter filter;
  const auto parts = split(text, '/');
  if (parts.size() > 2) {
    warnings.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
    return filter;
  }
  for (std::string_view piece : split(parts[0], ',')) {
    piece = util::text::trim(piece);
    if (piece.empty()) {
      continue;
    }
    const auto fields = split(piece, '=');
    if (fields.size() == 1) {
      if (const auto level = parse_level(fields[0])) {
        filter.add({std::nullopt, *level});
      } else {
        filter.add({std::string(fields[0]), LevelFilter::trace});
      }
    } else if (fields.size() == 2) {
      const std::string_view level_text = util::text::trim(fields[1]);
      if (level_text.empty()) {
        filter.add({std::string(fields[0]), LevelFilter::trace});
      } else if (const auto level = parse_level(level_text)) {
        filter.add({std::string(fields[0]), *level});
      } else {
        warnings.push_back(fmt::format("invalid logging spec '{}'", level_text));
      }
    } else {
      warnings.push_back(fmt::format("invalid logging spec '{}'", piece));
    }
  }
  if (parts.size() == 2) {
    if (const auto reason = unsafe_pattern(parts[1])) {
      warnings.push_back(fmt::format("invalid regex filter - {}", *reason));
      return filter;
    }
    try {
      // The polynomial (breadth-first) matcher keeps the stack flat however
      // long the message is.
      filter.m_message = std::make_shared<const std::regex>(
        std::string(parts[1]), std::regex::ECMAScript | std::regex_constants::__polynomial);
    } catch (const std::regex_error& error) {
      warnings.push_back(fmt::format("invalid regex filter - {}", error.what()));
    }
  }
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const
{
  if (m_directives.empty()) {
    return level == Level::error;
  }
  for (auto it = m_directives.rbegin(); it != m_directives.rend(); ++it) {
    if (!it->prefix || target.starts_with(*it->prefix)) {
      return static_cast<int>(level) <= static_cast<int>(it->level);
    }
  }
  return false;
}

bool Filter::allows(Level level, std::string_view target, std::string_view message) const
{
  if (!enabled(level, target)) {
    return false;
  }
  if (!m_message) {
    return true;
  }
  try {
    return std::regex_search(message.begin(), message.end(), *m_message);
  } catch (const std::regex_error&) {
    return false;
  }
}

std::string format_line(std::time_t time,
                        Level level,
                        std::string_view target,
                        std::string_view message,
                        bool colour)
{
  using util::terminal::paint;
  std::tm utc{};
  gmtime_r(&time, &utc);
  std::string body;
  body.reserve(message.size());
  for (char c : message) {
    body.push_back(c);
    if (c == '\n') {
      body += "    ";
    }
  }
  return fmt::format("{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {} {}{} {}\n",
                     paint("[", util::terminal::k_bright_black, colour),
                     utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec,
                     paint(level_label(level), level_style(level), colour),
                     target,
                     paint("]", util::terminal::k_bright_black, colour),
                     body);
}

void init_from_env()
{
  std::vector<std::string> warnings;
  Filter filter;
  if (const char* text = std::getenv("TOVAK_LOG"); text != nullptr && *text != '\0') {
    filter = Filter::parse(text, warnings);
  }
  for (const auto& warning : warnings) {
    std::fprintf(stderr, "warning: %s, ignoring it\n", warning.c_str());
  }
  const char* style = std::getenv("TOVAK_LOG_STYLE");
  const std::string_view style_text = style ? style : "";
  bool colour = false;
  if (style_text == "always") {
    colour = true;
  } else if (style_text != "never") {
    colour = util::terminal::colour_for(STDERR_FILENO);
  }
  install(std::move(filter), colour);
}

void install(Filter filter, bool colour)
{
  state().filter = std::move(filter);
  state().colour = colour;
}

bool enabled(Level level, std::string_view target)
{
  return state().filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message)
{
  if (!state().filter.allows(level, target, message)) {
    return;
  }
  const std::string line = format_line(std::time(nullptr), level, target, message, state().colour);
  // One write per record, so records never interleave mid-line.
  std::fflush(stderr);
  std::ignore = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace logging
