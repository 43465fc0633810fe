// SPDX-License-Identifier: MIT
//
// The runs are decided in order: whether a line of run r is written depends
// only on what is written in earlier runs, so one pass suffices. Only lines
// the file holds need the overlap test, and only against the earlier lines
// of the other sign in their own template; an append into a file that holds
// none of the templates' lines costs no more than sorting them.
#include "core/append_plan.hpp"

#include "core/pattern_overlap.hpp"

#include <algorithm>
#include <cstddef>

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

} // namespace

std::vector<std::string_view> plan_append(const std::vector<Lines>& templates,
                                          const std::unordered_set<std::string_view>& present)
{
  std::vector<std::vector<Lines>> runs;
  runs.reserve(templates.size());
  std::size_t run_count = 0;
  for (const Lines& lines : templates) {
    runs.push_back(runs_of(lines));
    run_count = std::max(run_count, runs.back().size());
  }

  // What each run writes, across all templates.
  std::vector<std::unordered_set<std::string_view>> written(run_count);
  // Whether a line of `of_template`, held by the file, must be written again
  // in run `run`: a line of the other sign before it in that template, which
  // is written, can match a path that it matches.
  const auto needed_again = [&](const std::vector<Lines>& of_template, std::size_t run,
                                std::string_view line) {
    for (std::size_t earlier = run % 2 == 0 ? 1 : 0; earlier < run; earlier += 2) {
      for (const std::string_view before : of_template[earlier]) {
        if (written[earlier].contains(before) && patterns_overlap(before, line)) {
          return true;
        }
      }
    }
    return false;
  };

  std::vector<std::string_view> plan;
  for (std::size_t run = 0; run < run_count; ++run) {
    for (const std::vector<Lines>& of_template : runs) {
      if (run >= of_template.size()) {
        continue;
      }
      for (const std::string_view line : of_template[run]) {
        if (!written[run].contains(line) &&
            (!present.contains(line) || needed_again(of_template, run, line))) {
          written[run].insert(line);
        }
      }
    }
    const std::size_t first = plan.size();
    plan.insert(plan.end(), written[run].begin(), written[run].end());
    std::sort(plan.begin() + static_cast<std::ptrdiff_t>(first), plan.end());
  }
  return plan;
}

} // namespace core
