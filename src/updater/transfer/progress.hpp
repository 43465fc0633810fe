// SPDX-License-Identifier: MIT
//
// The download's progress bar: one line redrawn in place on standard error,
// composed from a line template such as
//
//   "[{elapsed_precise}] [{bar:40}] {bytes}/{total_bytes} ({eta}) {msg}"
//
// with the placeholders elapsed_precise (HH:MM:SS), elapsed, bar[:width],
// bytes, total_bytes, bytes_per_sec, pos, len, percent, eta and msg; a style
// after a "." in a placeholder ("{bar:40.cyan}") is ignored. The symbols are
// the filled part, the head and the empty part of the bar, e.g. "=>-".
//
// tovak itself only ever draws the default layout and symbols
// (UpdateSettings); the template language is kept on purpose, as the
// progress layout of tovak's design (see ARCHITECTURE.md).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater {

struct ProgressState
{
  std::chrono::milliseconds elapsed{0};
  std::uint64_t position = 0;
  std::uint64_t total = 0;
  std::string_view message;
};

// The line for `state`, without control sequences or line break.
[[nodiscard]] std::string render_progress_line(std::string_view layout,
                                               std::string_view symbols,
                                               const ProgressState& state);

// A byte count in binary units: "512 B", "1.50 KiB", "256.00 MiB".
[[nodiscard]] std::string human_bytes(std::uint64_t bytes);

// A duration in its largest whole unit: "0s", "42s", "3m", "2h", "1d".
[[nodiscard]] std::string human_duration(std::chrono::milliseconds duration);

// A progress bar of a known total on a terminal. When the descriptor is not
// a terminal nothing is ever written, so logs and pipes get no control
// sequences. Redraws at most every 100 ms; finish() always draws.
class ProgressBar
{
public:
  ProgressBar(std::uint64_t total, std::string layout, std::string symbols, int fd);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // An unfinished bar ends its line, so that what follows on the terminal
  // (a failure message) starts on a line of its own.
  ~ProgressBar();

  // Moves the bar to `position` (at most the total).
  void set_position(std::uint64_t position);

  // Draws the final state with `message` and ends the line.
  void finish(std::string_view message);

private:
  void draw(std::string_view message);

  std::uint64_t m_total;
  std::uint64_t m_position = 0;
  std::string m_layout;
  std::string m_symbols;
  int m_fd;
  bool m_visible;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_last_draw;
  bool m_finished = false;
};

} // namespace updater
