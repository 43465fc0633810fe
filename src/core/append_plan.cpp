// SPDX-License-Identifier: MIT
//
// The runs are decided in order, each in one pass: whether a line of run k
// is written depends only on what the earlier runs wrote and on the file.
// Only a held line needs the overlap test, once, in its last run, and only
// against the lines of the other sign whose last run has passed that stand
// after it: those written now, and those held further down. As each run
// ends, the lines whose last run it was go into the overlap search's group
// of their sign, each at its place: a held line at that of its last
// occurrence, a line written now after all of the file's. An append into a
// file that holds none of the templates' lines thus costs no more than
// sorting them. The one OverlapSearch of an append compiles each line once
// and bounds the work of all its questions.
#include "core/append_plan.hpp"

#include "core/pattern_overlap.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>

namespace core {
namespace {

using Lines = std::vector<std::string_view>;

// The runs of one template: index 0 holds run 1 (patterns), index 1 run 2
// ("!" lines), and so on.
std::vector<Lines> runs_of(const Lines& lines)
{
  std::vector<Lines> runs;
  for (const std::string_view line : lines) {
    const std::size_t parity = is_exception(line) ? 1 : 0;
    if (runs.empty() || (runs.size() - 1) % 2 != parity) {
      if (runs.empty() && parity == 1) {
        runs.emplace_back();
      }
      runs.emplace_back();
    }
    runs.back().push_back(line);
  }
  return runs;
}

// What the plan knows of one distinct line.
struct LineState
{
  std::string_view text;
  std::size_t last_run = 0;
  std::optional<std::size_t> held; // where its last occurrence in the file begins
  bool written = false;            // in any run of this append so far
  std::size_t listed_in = 0;       // the run (plus one) whose list has it
  OverlapSearch::Line search_line = 0;
};

// Where a line that this append writes stands, to the overlap search: after
// every line of the file.
constexpr std::size_t k_appended = std::numeric_limits<std::size_t>::max();

} // namespace

std::vector<std::string_view> plan_append(const std::vector<Lines>& templates, const HeldLines& held)
{
  std::vector<std::vector<Lines>> runs;
  runs.reserve(templates.size());
  std::size_t run_count = 0;
  std::unordered_map<std::string_view, LineState> lines;
  for (const Lines& of_template : templates) {
    runs.push_back(runs_of(of_template));
    run_count = std::max(run_count, runs.back().size());
    for (std::size_t run = 0; run < runs.back().size(); ++run) {
      for (const std::string_view line : runs.back()[run]) {
        LineState& state = lines[line];
        state.text = line;
        state.last_run = std::max(state.last_run, run);
      }
    }
  }
  OverlapSearch search;
  for (auto& [text, state] : lines) {
    if (const auto found = held.find(text); found != held.end()) {
      state.held = found->second;
    }
    state.search_line = search.add(text);
  }
  // The lines whose last run has passed, by sign (patterns, "!" lines), at
  // their places: those written now after the file's lines.
  const std::array<OverlapSearch::Group, 2> decided = {search.add_group(), search.add_group()};
  // Whether the held line `line`, in its last run `run`, must be written
  // again: a line of the other sign whose last run has passed, which stands
  // after it, can match a path that it matches.
  const auto needed_again = [&](LineState& line, std::size_t run) {
    return search.overlaps_any(decided[1 - run % 2], line.search_line, *line.held);
  };

  std::vector<std::string_view> plan;
  std::vector<LineState*> in_run;
  for (std::size_t run = 0; run < run_count; ++run) {
    in_run.clear();
    for (const std::vector<Lines>& of_template : runs) {
      if (run >= of_template.size()) {
        continue;
      }
      for (const std::string_view line : of_template[run]) {
        LineState& state = lines.find(line)->second;
        if (state.listed_in != run + 1) {
          state.listed_in = run + 1;
          in_run.push_back(&state);
        }
      }
    }
    std::sort(in_run.begin(), in_run.end(),
              [](const LineState* a, const LineState* b) { return a->text < b->text; });
    for (LineState* state : in_run) {
      const bool write = !state->held || (state->last_run == run && needed_again(*state, run));
      if (write) {
        state->written = true;
        plan.push_back(state->text);
      }
    }
    for (LineState* state : in_run) {
      if (state->last_run == run) {
        search.insert(decided[run % 2], state->search_line, state->written ? k_appended : *state->held);
      }
    }
  }
  return plan;
}

} // namespace core
