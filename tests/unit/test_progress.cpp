// SPDX-License-Identifier: MIT
#include "updater/transfer/progress.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using updater::ProgressState;

namespace {

// Renders progress lines from fixed states and compares the whole text, so padding, rounding and
// the blank before an empty message count too. The state carries elapsed time, position, total and
// message; percentage, bar and remaining time are derived from them.
constexpr std::string_view k_layout =
  "[{elapsed_precise}] [{bar:40}] {bytes}/{total_bytes} ({eta}) {msg}";

} // namespace

TEST(ProgressBar, RendersTheDefaultLayout)
{
  struct Case
  {
    ProgressState state;
    std::string line;
  };
  // The remaining time scales the elapsed time by what is left: 1500 ms for 250 of 1000 gives 4.5
  // s, cut to "4s". The head ">" takes one of the 40 cells, and is absent at the start and at the
  // end.
  const Case cases[] = {
    {{0ms, 0, 1000, ""}, "[00:00:00] [----------------------------------------] 0 B/1000 B (0s) "},
    {{1500ms, 250, 1000, ""},
     "[00:00:01] [==========>-----------------------------] 250 B/1000 B (4s) "},
    {{3723000ms, 512 * 1024, 1024 * 1024, ""},
     "[01:02:03] [====================>-------------------] 512.00 KiB/1.00 MiB (1h) "},
    {{2000ms, 1000, 1000, "Done"},
     "[00:00:02] [========================================] 1000 B/1000 B (0s) Done"},
    {{1000ms, 39, 40, ""}, "[00:00:01] [=======================================>] 39 B/40 B (0s) "},
  };
  for (const auto& [state, line] : cases) {
    EXPECT_EQ(updater::render_progress_line(k_layout, "=>-", state), line);
  }
}

TEST(ProgressBar, OtherLayoutsAndSymbols)
{
  const ProgressState state{65s, 50, 100, "msg"};
  EXPECT_EQ(updater::render_progress_line("{bar:10}", "#>.", state), "#####>....");
  EXPECT_EQ(updater::render_progress_line("{bar:4.cyan/blue}|{percent}%|{pos}/{len}", "=>-", state),
            "==>-|50%|50/100");
  // An unknown placeholder renders as nothing, a "{" that is never closed stays as text, and the
  // width 6 pads "msg" with three blanks.
  EXPECT_EQ(updater::render_progress_line("{elapsed} {msg:6}|{unknown}|{", "=>-", state),
            "1m msg   ||{");
  // A total of zero draws a full bar instead of dividing by zero, and an empty symbol string falls
  // back to "=".
  EXPECT_EQ(updater::render_progress_line("{bar:3}", "", {0ms, 0, 0, ""}), "===");
}

TEST(ProgressBar, HumanUnits)
{
  const std::pair<std::uint64_t, const char*> bytes[] = {
    {0, "0 B"},
    {1023, "1023 B"},
    {1024, "1.00 KiB"},
    {1536, "1.50 KiB"},
    {256ull * 1024 * 1024, "256.00 MiB"},
    {5ull * 1024 * 1024 * 1024, "5.00 GiB"},
  };
  for (const auto& [count, text] : bytes) {
    EXPECT_EQ(updater::human_bytes(count), text);
  }
  // Durations are cut down to whole units of the largest unit that fits: 150 s is "2m", not "3m".
  EXPECT_EQ(updater::human_duration(999ms), "0s");
  EXPECT_EQ(updater::human_duration(59s), "59s");
  EXPECT_EQ(updater::human_duration(150s), "2m");
  EXPECT_EQ(updater::human_duration(7200s), "2h");
  EXPECT_EQ(updater::human_duration(49h), "2d");
}
