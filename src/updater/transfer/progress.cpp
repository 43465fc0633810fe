// SPDX-License-Identifier: MIT
#include "updater/transfer/progress.hpp"

#include "util/io.hpp"
#include "util/terminal.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include <sys/ioctl.h>
#include <unistd.h>

namespace updater {
namespace {

// Draws a one-line progress bar on a terminal from a text template. The bar keeps its position,
// total and start time. Each draw turns them into a ProgressState, has render_progress_line()
// replace the template's placeholders, cuts the result to the terminal's width and writes it over
// the previous line. Position updates are stored at once but drawn only when the redraw interval
// has passed, while the first and last draws skip that check. On a descriptor that is not a
// terminal the state is still tracked, but nothing is written.
constexpr std::chrono::milliseconds k_redraw_interval{100};

// The bar for `fraction` in [0, 1]: filled symbols, one head symbol while
// partly filled, empty symbols for the rest.
std::string render_bar(std::size_t width, std::string_view symbols, double fraction)
{
  // Symbols are single bytes here; missing ones fall back to the defaults.
  const char filled = symbols.size() > 0 ? symbols[0] : '=';
  const char head = symbols.size() > 1 ? symbols[1] : '>';
  const char empty = symbols.size() > 2 ? symbols[2] : '-';
  const auto filled_count =
    std::min(width, static_cast<std::size_t>(fraction * static_cast<double>(width)));
  // The head takes the place of an empty cell, so the three parts add up to `width`: 40 cells at
  // 0.5 give 20 filled, 1 head and 19 empty. A full bar has no head, which keeps the unsigned
  // subtraction below from wrapping.
  const std::size_t head_count = (fraction > 0.0 && filled_count < width) ? 1 : 0;
  std::string bar(filled_count, filled);
  bar.append(head_count, head);
  bar.append(width - filled_count - head_count, empty);
  return bar;
}

std::string precise_elapsed(std::chrono::milliseconds elapsed)
{
  // Hours are not wrapped at a day: 90061 seconds give 25:01:01.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::chrono::milliseconds estimate_remaining(const ProgressState& state)
{
  // Without progress there is no rate to divide by, and at or past the total the unsigned
  // subtraction below would wrap.
  if (state.position == 0 || state.position >= state.total) {
    return std::chrono::milliseconds{0};
  }
  // Assumes the average speed so far continues: 1000 of 4000 bytes in 2000 ms is 2 ms per byte, so
  // 6000 ms remain.
  const double per_byte =
    static_cast<double>(state.elapsed.count()) / static_cast<double>(state.position);
  return std::chrono::milliseconds{
    static_cast<std::int64_t>(per_byte * static_cast<double>(state.total - state.position))};
}

std::string render_placeholder(std::string_view key,
                               std::optional<std::size_t> width,
                               std::string_view symbols,
                               const ProgressState& state)
{
  // An empty total counts as complete, which also avoids dividing zero by zero.
  const double fraction =
    state.total == 0
      ? 1.0
      : std::min(1.0, static_cast<double>(state.position) / static_cast<double>(state.total));
  // Both keys give a bar of fixed width, 20 cells unless the template sets one. It returns here
  // because the bar already fills its width.
  if (key == "bar" || key == "wide_bar") {
    return render_bar(width.value_or(20), symbols, fraction);
  }
  std::string text;
  if (key == "elapsed_precise") {
    text = precise_elapsed(state.elapsed);
  } else if (key == "elapsed") {
    text = human_duration(state.elapsed);
  } else if (key == "bytes") {
    text = human_bytes(state.position);
  } else if (key == "total_bytes") {
    text = human_bytes(state.total);
  } else if (key == "bytes_per_sec") {
    // At least 1 ms, since the first draw can come before a full millisecond has passed.
    const auto millis = std::max<std::int64_t>(state.elapsed.count(), 1);
    text = human_bytes(state.position * 1000 / static_cast<std::uint64_t>(millis)) + "/s";
  } else if (key == "pos") {
    text = std::to_string(state.position);
  } else if (key == "len") {
    text = std::to_string(state.total);
  } else if (key == "percent") {
    // Truncated, not rounded, so 99.9 percent still shows as 99.
    text = std::to_string(static_cast<int>(fraction * 100.0));
  } else if (key == "eta") {
    text = human_duration(estimate_remaining(state));
  } else if (key == "msg") {
    text = state.message;
  }
  // The width is a minimum: shorter text is padded on the right, longer text is kept whole. An
  // unknown key leaves the text empty and so yields only padding.
  if (width && text.size() < *width) {
    text.append(*width - text.size(), ' ');
  }
  return text;
}

std::size_t terminal_columns(int fd)
{
  winsize size{};
  // A terminal may report zero columns. Falling back to 80 then keeps the result above zero, which
  // draw() needs when it subtracts one.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

} // namespace

std::string human_bytes(std::uint64_t bytes)
{
  static constexpr const char* k_units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) {
    return fmt::format("{} B", bytes);
  }
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so the index stays within the table.
  while (value >= 1024.0 && unit + 1 < std::size(k_units)) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, k_units[unit]);
}

std::string human_duration(std::chrono::milliseconds duration)
{
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds < 60) {
    return fmt::format("{}s", seconds);
  }
  if (seconds < 3600) {
    return fmt::format("{}m", seconds / 60);
  }
  if (seconds < 86400) {
    return fmt::format("{}h", seconds / 3600);
  }
  return fmt::format("{}d", seconds / 86400);
}

std::string render_progress_line(std::string_view layout,
                                 std::string_view symbols,
                                 const ProgressState& state)
{
  std::string line;
  while (!layout.empty()) {
    const std::size_t open = layout.find('{');
    const std::size_t close = open == std::string_view::npos ? open : layout.find('}', open);
    // With no opening brace, or one that is never closed, the rest of the template is copied as it
    // stands.
    if (close == std::string_view::npos) {
      line += layout;
      break;
    }
    line += layout.substr(0, open);
    std::string_view placeholder = layout.substr(open + 1, close - open - 1);
    layout.remove_prefix(close + 1);

    std::optional<std::size_t> width;
    if (const std::size_t colon = placeholder.find(':'); colon != std::string_view::npos) {
      std::string_view format = placeholder.substr(colon + 1);
      format = format.substr(0, format.find('.'));
      std::size_t value = 0;
      const auto [end, error] =
        std::from_chars(format.data(), format.data() + format.size(), value);
      // The width counts only if all the text before the "." is a number: "40.cyan" gives 40,
      // while "4x" leaves it unset.
      if (error == std::errc() && end == format.data() + format.size()) {
        width = value;
      }
      placeholder = placeholder.substr(0, colon);
    }
    line += render_placeholder(placeholder, width, symbols, state);
  }
  return line;
}

ProgressBar::ProgressBar(std::uint64_t total, std::string layout, std::string symbols, int fd)
  : m_total(total)
  , m_layout(std::move(layout))
  , m_symbols(std::move(symbols))
  , m_fd(fd)
  , m_visible(util::terminal::is_terminal(fd))
  , m_start(std::chrono::steady_clock::now())
  , m_last_draw(m_start)
{
  draw("");
}

void ProgressBar::set_position(std::uint64_t position)
{
  // Stored even when no redraw is due, so the next draw or finish() shows the latest position.
  m_position = std::min(position, m_total);
  if (m_visible && std::chrono::steady_clock::now() - m_last_draw >= k_redraw_interval) {
    draw("");
  }
}

ProgressBar::~ProgressBar()
{
  if (m_visible && !m_finished) {
    static_cast<void>(util::io::write_all(m_fd, "\n"));
  }
}

void ProgressBar::finish(std::string_view message)
{
  // Shows the position last set; finishing does not move the bar to its total.
  draw(message);
  if (m_visible) {
    // The bar is a decoration: a failed write to the terminal changes nothing.
    static_cast<void>(util::io::write_all(m_fd, "\n"));
  }
  m_finished = true;
}

void ProgressBar::draw(std::string_view message)
{
  if (!m_visible) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  m_last_draw = now;
  const ProgressState state{std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start),
                            m_position, m_total, message};
  std::string line = render_progress_line(m_layout, m_symbols, state);
  // A line longer than the terminal would wrap, and "\r" would then redraw
  // only its last row.
  const std::size_t columns = terminal_columns(m_fd);
  // Equal length is cut too, leaving the last column free: on 80 columns an 80-byte line becomes
  // 79.
  if (line.size() >= columns) {
    line.resize(columns - 1);
  }
  // Back to the line's start, the line, then erase what an earlier, longer
  // line left behind.
  static_cast<void>(util::io::write_all(m_fd, "\r" + line + "\x1b[K"));
}

} // namespace updater
