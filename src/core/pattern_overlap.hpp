// SPDX-License-Identifier: MIT
//
// Whether two lines of an ignore file can match a common path: the question
// the merge of an append asks before it leaves out a line that the file
// holds already (see append_plan.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace core {

// Whether some path is matched by both `a` and `b`, each an ignore-file line
// as tovak writes it, read as git reads it: one "\r" at its end belongs to
// the line break, a line that begins with "#" is a comment, unescaped
// trailing blanks are dropped, an empty pattern matches nothing, and a
// leading "!" only sets the line's sign, which does not matter here. Whether
// the path is a directory does not matter either: every path may be one, and
// a pattern that does not end in "/" matches directories too.
//
// The answer is exact for git's matching of a pattern to a path (wildcards
// "*", "?", "[...]" with negation, ranges and named classes, "**" at the
// start, inside and at the end, anchoring by a leading or inner "/",
// backslash escapes): it says "yes" only if such a path exists. Two kinds of
// line, which only `local` can be given, are taken to overlap every line
// instead: one that holds a line break (it is more than one line to git),
// and one so long (thousands of bytes) that the search would take more
// than a few megabytes.
[[nodiscard]] bool patterns_overlap(std::string_view a, std::string_view b);

// The same question about many lines, as one append asks it: whether a
// line can match a path that one of a group of lines matches. Each line is
// compiled once; a group is indexed by what its lines' paths must begin and
// end with, so that most of the lines that cannot overlap a given one are
// never looked at, and most of the rest are told apart without a search; the
// searches share their memory. The answers are those of patterns_overlap as
// long as the work stays within `budget` steps (a line looked at, or a state
// of a search visited); once it is spent, every further answer is "yes",
// the one that can never make an append leave out a line that it needs, so
// that no input makes an append slow.
class OverlapSearch
{
public:
  using Line = std::uint32_t;
  using Group = std::uint32_t;

  // A few hundredths of a second of work on an ordinary machine; adding
  // every template into the file that adding them one by one made spends a
  // fifth of it (bench/append).
  static constexpr std::size_t k_default_budget = std::size_t{1} << 21;

  explicit OverlapSearch(std::size_t budget = k_default_budget);
  OverlapSearch(OverlapSearch&&) noexcept;
  OverlapSearch& operator=(OverlapSearch&&) noexcept;
  ~OverlapSearch();

  // Registers `line`, which must outlive the search; it is read when a
  // question first needs it.
  [[nodiscard]] Line add(std::string_view line);

  // Whether the lines `a` and `b` can match a common path (see above).
  [[nodiscard]] bool overlap(Line a, Line b);

  // A new, empty group.
  [[nodiscard]] Group add_group();

  // Puts `line` into `group` at `place`: of two lines, the one with the
  // greater place stands further down.
  void insert(Group group, Line line, std::size_t place);

  // Whether a line of `group` placed after `after` can match a path that
  // `line` matches.
  [[nodiscard]] bool overlaps_any(Group group, Line line, std::size_t after);

  // Whether the budget ran out, so that some answer was "yes" unsearched.
  [[nodiscard]] bool exhausted() const;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

} // namespace core
