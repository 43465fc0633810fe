// SPDX-License-Identifier: MIT
//
// Filter semantics: among the directives whose prefix starts the record's
// target (a directive without prefix counts for every target), the one with
// the longest prefix decides; a later directive with the same prefix
// replaces an earlier one. With no directive at all, errors only.
//
// The filter text comes from outside, so its message pattern goes to RE2:
// it compiles and matches without recursion. Its cost is bounded in three
// steps, each refusing what is over it like any pattern RE2 refuses:
//
// - before RE2 sees it, the pattern's text: its length, the size it takes
//   once counted repetitions are written out (RE2 expands "x{1000}" into a
//   thousand copies before it compiles), and its Unicode classes ("\pL"
//   alone is hundreds of ranges to parse);
// - RE2 compiles it within a small memory budget, which also bounds the
//   DFA that searches;
// - the compiled program's size.
//
// The first step is needed even with the length cap: RE2's memory budget
// applies to compiling only, after its parser has written the repetitions
// out and built every Unicode class. Left to RE2 alone, 256 bytes of "\pL"
// or of "a{1000}" cost hundreds of times the instructions of a whole
// command without a pattern (bench/log-filter measures such patterns).
//
// A search costs at most the text's length times the program's size, where
// the DFA cannot keep its states (a pattern made to defeat it). So only the
// first bytes of a message are searched, as many as keep that product
// within a budget: a message of any length costs at most a few tens of
// milliseconds. A match must lie within them.
#include "logging/filter.hpp"

#include "util/text.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace logging {

namespace {

// "\\pL" (any letter) compiles to about 1,200 instructions.
constexpr int k_max_pattern_size = 4000; // RE2 instructions
// Enough to compile any pattern within the size above; RE2 gives up on a
// larger one after a few milliseconds. The DFA gets what the program leaves.
constexpr std::int64_t k_max_regex_memory = 512 << 10;
// The pattern written out, before compiling: a pattern within the size
// above needs far fewer nodes (alternatives of single characters merge), and
// RE2 expands this many in a few milliseconds.
constexpr std::uint64_t k_max_expanded_size = 4 * k_max_pattern_size;
// Unicode classes by name or letter ("\\pL", "\\p{Greek}", "\\PN"): RE2
// builds each, up to a thousand ranges, when it parses them.
constexpr std::size_t k_max_unicode_classes = 64;
// Text bytes times program instructions that one search may cost: a few
// tens of milliseconds where the DFA cannot help.
constexpr std::size_t k_search_budget = 10'000'000;
// RE2 parses nested groups in time quadratic in their depth (seconds for
// the 65,000 an environment variable can hold), and a pattern within the
// size above needs nowhere near this much text.
constexpr std::size_t k_max_pattern_length = 8 << 10; // bytes
// RE2's own words for a pattern over its budget.
constexpr std::string_view k_pattern_too_large = "invalid regex filter - pattern too large - compile failed";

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

// Collects directives in the order their prefixes first appear, a later one
// for the same prefix taking the earlier one's place, and sorts them once at
// the end: a filter of tens of thousands of directives parses at once.
class DirectiveList
{
public:
  // `prefix` views the filter text, which outlives the list.
  void add(std::optional<std::string_view> prefix, LevelFilter level)
  {
    std::optional<std::size_t>& slot = prefix ? m_slots[*prefix] : m_unprefixed;
    if (slot) {
      m_directives[*slot].level = level;
      return;
    }
    slot = m_directives.size();
    m_directives.push_back({prefix ? std::optional<std::string>(*prefix) : std::nullopt, level});
  }

  [[nodiscard]] std::vector<Directive> sorted() &&
  {
    std::stable_sort(m_directives.begin(), m_directives.end(), [](const Directive& a, const Directive& b) {
      return (a.prefix ? a.prefix->size() : 0) < (b.prefix ? b.prefix->size() : 0);
    });
    return std::move(m_directives);
  }

private:
  std::vector<Directive> m_directives;
  std::unordered_map<std::string_view, std::optional<std::size_t>> m_slots;
  std::optional<std::size_t> m_unprefixed;
};

// The size of a pattern once RE2 has written out its counted repetitions,
// and the number of its Unicode classes: a reading of RE2's syntax just deep
// enough to count what repetitions multiply. Each character, escape, class
// or group counts one, times the counts of the repetitions around it. What
// RE2 refuses anyway (counts over 1,000, syntax errors) is left to it.
//
// Each case reads from just after its first character and stops after its
// last; a search for a closing "}" or ":]" looks a few dozen bytes ahead at
// most, so that the whole reading stays linear.
class ExpansionReader
{
public:
  explicit ExpansionReader(std::string_view pattern) : m_pattern(pattern) {}

  // Whether the pattern stays within k_max_expanded_size and
  // k_max_unicode_classes.
  [[nodiscard]] bool within_bounds()
  {
    while (m_pos < m_pattern.size()) {
      const char c = m_pattern[m_pos++];
      switch (c) {
      case '\\':
        escape();
        break;
      case '[':
        character_class();
        break;
      case '(':
        open_group();
        break;
      case ')':
        close_group();
        break;
      case '|':
        m_groups.back().last = 0;
        break;
      case '{':
        repetition();
        break;
      case '*':
      case '+':
      case '?':
        break;
      default:
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
          item(1);
        }
        break;
      }
    }
    std::uint64_t size = 0;
    for (const Group& group : m_groups) {
      size = std::min(size + group.size + 1, k_saturated);
    }
    return size <= k_max_expanded_size && m_unicode_classes <= k_max_unicode_classes;
  }

private:
  static constexpr std::uint64_t k_saturated = std::uint64_t{1} << 40;

  struct Group
  {
    std::uint64_t size = 0; // everything in it, repetitions written out
    std::uint64_t last = 0; // the last item, which a repetition applies to
  };

  void item(std::uint64_t size)
  {
    m_groups.back().size = std::min(m_groups.back().size + size, k_saturated);
    m_groups.back().last = size;
  }

  // "\\Q...\\E" is one item per character; any other escape one item.
  void escape()
  {
    if (m_pos < m_pattern.size() && m_pattern[m_pos] == 'Q') {
      const std::size_t end = m_pattern.find("\\E", m_pos + 1);
      const std::size_t stop = end == std::string_view::npos ? m_pattern.size() : end;
      for (std::size_t j = m_pos + 1; j < stop; ++j) {
        item(1);
      }
      m_pos = end == std::string_view::npos ? m_pattern.size() : end + 2;
    } else {
      skip_escape(m_pos);
      item(1);
    }
  }

  // Past the escape at `i` (after its backslash), counting a Unicode class.
  void skip_escape(std::size_t& i)
  {
    if (i >= m_pattern.size()) {
      return;
    }
    const char kind = m_pattern[i++];
    if (kind == 'p' || kind == 'P') {
      ++m_unicode_classes;
      skip_argument(i);
    } else if (kind == 'x') {
      skip_argument(i);
    }
  }

  // Past an escape's argument: "\\p{Greek}", "\\x{263a}" or one character.
  void skip_argument(std::size_t& i) const
  {
    if (i < m_pattern.size() && m_pattern[i] == '{') {
      const std::size_t close = m_pattern.substr(i, 64).find('}');
      i = close == std::string_view::npos ? i + 1 : i + close + 1;
    } else if (i < m_pattern.size()) {
      ++i;
    }
  }

  // A class is one item, however many members it has.
  void character_class()
  {
    std::size_t j = m_pos;
    if (j < m_pattern.size() && m_pattern[j] == '^') {
      ++j;
    }
    if (j < m_pattern.size() && m_pattern[j] == ']') {
      ++j;
    }
    while (j < m_pattern.size() && m_pattern[j] != ']') {
      if (m_pattern[j] == '\\') {
        ++j;
        skip_escape(j);
      } else if (m_pattern.substr(j).starts_with("[:")) {
        const std::size_t close = m_pattern.substr(j, 16).find(":]");
        j = close == std::string_view::npos ? j + 1 : j + close + 2;
      } else {
        ++j;
      }
    }
    m_pos = std::min(j + 1, m_pattern.size());
    item(1);
  }

  // A group, or flags alone such as "(?i)", which are no group.
  void open_group()
  {
    std::size_t j = m_pos;
    if (j < m_pattern.size() && m_pattern[j] == '?') {
      ++j;
      while (j < m_pattern.size() && std::string_view("imsU-").find(m_pattern[j]) != std::string_view::npos) {
        ++j;
      }
    }
    if (j > m_pos && j < m_pattern.size() && m_pattern[j] == ')') {
      m_pos = j + 1;
      m_groups.back().last = 0;
    } else {
      m_groups.emplace_back();
    }
  }

  // A closed group is one item of the group around it.
  void close_group()
  {
    if (m_groups.size() > 1) {
      const std::uint64_t size = m_groups.back().size + 1;
      m_groups.pop_back();
      item(size);
    }
  }

  // "{n}", "{n,}" or "{n,m}" repeats the last item; anything else is a
  // literal brace.
  void repetition()
  {
    std::size_t j = m_pos;
    const auto low = count(j);
    std::optional<std::uint64_t> high = low;
    bool repeats = low.has_value();
    if (repeats && j < m_pattern.size() && m_pattern[j] == ',') {
      ++j;
      high = j < m_pattern.size() && m_pattern[j] == '}' ? std::optional<std::uint64_t>(*low + 1) : count(j);
      repeats = high.has_value();
    }
    if (!repeats || j >= m_pattern.size() || m_pattern[j] != '}') {
      item(1);
      return;
    }
    m_pos = j + 1;
    Group& group = m_groups.back();
    const std::uint64_t copies = std::max<std::uint64_t>({*low, *high, 1});
    const std::uint64_t added = std::min(group.last * (copies - 1), k_saturated);
    group.size = std::min(group.size + added, k_saturated);
    group.last = std::min(group.last * copies, k_saturated);
  }

  // A count of digits at `i`, moving `i` past them; none if there are none
  // or it is over what RE2 takes.
  std::optional<std::uint64_t> count(std::size_t& i) const
  {
    const std::size_t start = i;
    std::uint64_t value = 0;
    while (i < m_pattern.size() && m_pattern[i] >= '0' && m_pattern[i] <= '9') {
      value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(m_pattern[i] - '0'), 100000);
      ++i;
    }
    if (i == start || value > 1000) {
      return std::nullopt;
    }
    return value;
  }

  std::string_view m_pattern;
  std::size_t m_pos = 0;
  std::vector<Group> m_groups = std::vector<Group>(1);
  std::size_t m_unicode_classes = 0;
};

} // namespace

Filter::Filter() = default;

Filter Filter::parse(std::string_view text, std::vector<std::string>& warnings)
{
  Filter filter;
  const auto parts = util::text::split(text, '/');
  if (parts.size() > 2) {
    warnings.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
    return filter;
  }
  DirectiveList directives;
  for (std::string_view piece : util::text::split(parts[0], ',')) {
    piece = util::text::trim(piece);
    if (piece.empty()) {
      continue;
    }
    const auto fields = util::text::split(piece, '=');
    if (fields.size() == 1) {
      if (const auto level = parse_level(fields[0])) {
        directives.add(std::nullopt, *level);
      } else {
        directives.add(fields[0], LevelFilter::trace);
      }
    } else if (fields.size() == 2) {
      const std::string_view level_text = util::text::trim(fields[1]);
      if (level_text.empty()) {
        directives.add(fields[0], LevelFilter::trace);
      } else if (const auto level = parse_level(level_text)) {
        directives.add(fields[0], *level);
      } else {
        warnings.push_back(fmt::format("invalid logging spec '{}'", level_text));
      }
    } else {
      warnings.push_back(fmt::format("invalid logging spec '{}'", piece));
    }
  }
  filter.m_directives = std::move(directives).sorted();
  if (parts.size() == 2 && (parts[1].size() > k_max_pattern_length || !ExpansionReader(parts[1]).within_bounds())) {
    warnings.emplace_back(k_pattern_too_large);
  } else if (parts.size() == 2) {
    re2::RE2::Options options;
    options.set_log_errors(false); // reported as a warning below instead
    options.set_never_capture(true);
    options.set_max_mem(k_max_regex_memory);
    auto message = std::make_shared<const re2::RE2>(re2::StringPiece(parts[1].data(), parts[1].size()), options);
    if (!message->ok()) {
      warnings.push_back(fmt::format("invalid regex filter - {}", message->error()));
    } else if (message->ProgramSize() > k_max_pattern_size) {
      warnings.emplace_back(k_pattern_too_large);
    } else {
      filter.m_search_limit = k_search_budget / static_cast<std::size_t>(std::max(message->ProgramSize(), 1));
      filter.m_message = std::move(message);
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
  // The search ends within the limit, at the start of a character; the rest
  // of the message is context, so "$" still means its end.
  std::size_t end = std::min(message.size(), m_search_limit);
  while (end < message.size() && end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) {
    --end;
  }
  return m_message->Match(re2::StringPiece(message.data(), message.size()), 0, end, re2::RE2::UNANCHORED,
                          nullptr, 0);
}

} // namespace logging
