// SPDX-License-Identifier: MIT
//
// What one append writes, and in which order: the merge of the requested
// templates with the lines the ignore file holds already, such that git,
// for which the last matching line decides, reads in the result what the
// templates and the file meant.
//
// Each template's entry lines fall into runs of one sign: runs 1, 3, 5, ...
// hold patterns, runs 2, 4, 6, ... hold "!" lines, and a template that
// begins with a "!" line has an empty run 1. The append writes run 1 of
// every template, then run 2 of every template, and so on; inside a run the
// lines are sorted byte-wise and each is written once. A line therefore
// keeps its place against the lines of the other sign in its own template,
// which is all that git's verdict depends on; a line that two templates put
// in different runs is written in each of them. Where two templates
// disagree about a path, the one whose deciding line has the higher run
// number decides (with one or two runs each: the "!" line).
//
// A line that the file holds already is left out, unless a line of the
// other sign that stands before it in its template, and that this append
// writes, can match a path it matches (patterns_overlap): then the line is
// written again in its run, since otherwise the earlier line would now come
// last and reverse what the template and the file both say. That is the one
// case in which an append repeats a line of the file. Where the file and a
// template disagree, leaving the file's line in force where that is safe is
// what keeps a user's own exception an exception; otherwise the appended
// line decides.
#pragma once

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace core {

// The lines to append, in order, for `templates` (each one's entry lines in
// its own order) over a file that holds the lines in `present` (exact
// bytes). Views into the templates' lines.
[[nodiscard]] std::vector<std::string_view> plan_append(
  const std::vector<std::vector<std::string_view>>& templates,
  const std::unordered_set<std::string_view>& present);

// Whether `line` is an exception, a "!" line.
[[nodiscard]] constexpr bool is_exception(std::string_view line)
{
  return line.substr(0, 1) == "!";
}

// Orders the values of one `local` into the template they stand for:
// byte-wise, except that exceptions come after all others, each group
// byte-wise. An exception can only re-include what a pattern before it
// excluded.
template<typename Text>
void order_for_append(std::vector<Text>& entries)
{
  std::sort(entries.begin(), entries.end());
  std::stable_partition(entries.begin(), entries.end(),
                        [](const Text& entry) { return !is_exception(entry); });
}

} // namespace core
