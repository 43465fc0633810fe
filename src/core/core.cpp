// SPDX-License-Identifier: MIT
//
// Template lines are views into the embedded table and the ignore file's
// lines are scanned in place: no line is copied, whatever the file's size.
#include "core/core.hpp"

#include "core/append_plan.hpp"
#include "core/entry_line.hpp"

#include "util/io.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <unordered_set>

#include <unistd.h>

namespace core {

// Loads the built-in templates and the ignore file's entry lines once, then answers queries and
// plans appends from that snapshot. Both public appends turn their input into lists of lines, one
// per template, and hand them to append_merged, which plans against the snapshot and writes only
// what the plan holds. The methods are const, so a second append on the same Core still plans
// against the file as create read it.
Core Core::create()
{
  auto templates = Catalogue::decode(Catalogue::embedded_table());
  if (!templates) {
    const std::string message =
      fmt::format("tovak: internal error: the built-in templates are damaged: {}\n",
                  templates.error());
    std::ignore = util::io::write_all(STDERR_FILENO, message);
    std::abort();
  }
  auto entries = read_existing_entries();
  if (!entries) {
    // A failed read still gives a Core whose template queries work; the error waits in
    // read_failure for the caller.
    return Core{std::move(*templates), EntryLines(), std::move(entries).error()};
  }
  return Core{std::move(*templates), std::move(*entries), std::nullopt};
}

std::vector<std::string_view> Core::search(std::string_view keyword) const
{
  std::vector<std::string_view> keys;
  for (const auto& [key, text] : templates) {
    if (key.find(keyword) != std::string_view::npos) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::vector<std::string_view> Core::get_files() const
{
  // The templates are in key order already.
  std::vector<std::string_view> keys;
  keys.reserve(templates.size());
  for (const auto& [key, text] : templates) {
    keys.push_back(key);
  }
  return keys;
}

std::vector<std::string_view> Core::get_lines_by_files(std::vector<std::string> types) const
{
  std::unordered_set<std::string_view> lines;
  for (const std::string& type : types) {
    const std::string_view* text = templates.find(util::text::to_lower(type));
    if (text == nullptr) {
      continue;
    }
    util::text::for_each_line(*text, [&](std::string_view line) {
      if (is_entry_line(line)) {
        lines.insert(line);
      }
    });
  }
  return {lines.begin(), lines.end()};
}

util::Expected<std::vector<std::string_view>, std::string> Core::update_gitignore(
  std::vector<std::string> types, LockNotice on_wait) const
{
  // Each requested template once, whatever names lead to it.
  std::vector<const std::string_view*> texts;
  for (const std::string& type : types) {
    const std::string_view* text = templates.find(util::text::to_lower(type));
    // The catalogue hands out the address of its own text, so equal pointers mean the same
    // template: "Rust" and "rust" lower to one key and are taken once.
    if (text != nullptr && std::find(texts.begin(), texts.end(), text) == texts.end()) {
      texts.push_back(text);
    }
  }
  // One list per template, each in the template's own order, since plan_append starts a new run
  // wherever the sign changes.
  std::vector<std::vector<std::string_view>> lines(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    util::text::for_each_line(*texts[i], [&](std::string_view line) {
      if (is_entry_line(line)) {
        lines[i].push_back(line);
      }
    });
  }
  return append_merged(lines, Separator::unless_empty, on_wait);
}

util::Expected<std::vector<std::string>, std::string> Core::append(
  std::vector<std::string> entries, LockNotice on_wait) const
{
  order_for_append(entries);
  TRY_ASSIGN(const std::vector<std::string_view> written,
             append_merged({{entries.begin(), entries.end()}}, Separator::always, on_wait));
  // The views point into the strings of `entries`, which end with this call, so the result needs
  // copies of its own.
  return std::vector<std::string>(written.begin(), written.end());
}

util::Expected<std::vector<std::string_view>, std::string> Core::append_merged(
  const std::vector<std::vector<std::string_view>>& merged, Separator separator,
  LockNotice on_wait) const
{
  // The flat list serves only the lookup of held lines; the plan needs the templates kept apart to
  // find their runs.
  std::vector<std::string_view> wanted;
  for (const auto& lines : merged) {
    wanted.insert(wanted.end(), lines.begin(), lines.end());
  }
  std::vector<std::string_view> plan = plan_append(merged, existing_entries.find_present(wanted));
  if (plan.empty()) {
    return plan;
  }
  // A failed append returns its error from here, so the plan reaches the caller only after it was
  // written.
  TRY(append_entries(plan, separator, on_wait));
  return plan;
}

} // namespace core
