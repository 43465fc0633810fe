// SPDX-License-Identifier: MIT
//
// What one append writes, and in which order: the merge of the requested
// templates with the lines the ignore file holds already, such that git,
// for which the last matching line decides, reads in the result what the
// templates mean together, whatever the file held before.
//
// Each template's entry lines fall into runs of one sign: runs 1, 3, 5, ...
// hold patterns, runs 2, 4, 6, ... hold "!" lines, and a template that
// begins with a "!" line has an empty run 1. The append writes run 1 of
// every template, then run 2 of every template, and so on; inside a run the
// lines are sorted byte-wise and each is written once. A line therefore
// keeps its place against the lines of the other sign in its own template,
// which is all that git's verdict depends on; a line that two templates put
// in different runs is written in each of them, and its last run is the
// latest. Where two templates disagree about a path, the one whose deciding
// line has the higher run number decides (with one or two runs each: the
// "!" line).
//
// A line that the file already holds is decided in the last run that holds
// it, and left out of its earlier runs. In that run it is left out only if
// no line of the other sign whose last run is earlier, and that can match a
// path it matches, stands after its last occurrence in the result: neither
// one that this append writes, nor one that the file holds further down.
// Otherwise it is written again. The runs are decided in order, so a line
// written again counts for the later runs.
//
// What the rule gives: after an append, every path that the user's own
// lines do not match (the lines of the file that are no line of a named
// template) is decided as the named templates decide it together, whatever
// the file held before; and the same append again writes nothing.
//
// Why. Take a path that the user's own lines do not match, and let k be the
// last run that has a line matching it. Each line of the result that
// matches the path is a template's, with k or an earlier run as its last
// run. Let L be the last line of the result that matches the path and has
// k as its last run; there is one, since each such line is written now or
// held. If L was written now, it stands in run k's part of the append,
// after every line whose last run is earlier. If L was held and left out,
// no line of the other sign whose last run is earlier and that matches the
// path (so it can match a path L matches) stands after it. Either way, the
// last line of the result that matches the path has run k's sign, as in an
// append into an empty file, whose last part to match it is run k's. Git
// decides a path by its leading directories first, each of them the same
// way. The same append again: every line it would write is held, since the
// first wrote or kept it; a held line that the first wrote again in its last
// run stands after every line whose last run is earlier, and one that it
// left out has after it only lines that it found cannot match a path it
// matches (the file's, and those it wrote), so nothing is written.
//
// "Can match" is patterns_overlap, whose "yes" is safe where it is not
// exact: a line written again that was not needed changes no verdict. So is
// the "yes" that an append gives once its search budget is spent (see
// OverlapSearch), which the real templates and ignore files do not come
// near; only then can the same append again write something.
#pragma once

#include "core/entry_line.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace core {

// The lines to append, in order, for `templates` (each one's entry lines in
// its own order) over a file that holds the lines in `held` (exact bytes,
// with the place of their last occurrence). Views into the templates' lines.
[[nodiscard]] std::vector<std::string_view> plan_append(
  const std::vector<std::vector<std::string_view>>& templates, const HeldLines& held);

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
