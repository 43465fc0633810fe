// SPDX-License-Identifier: MIT
//
// The catalogue of one command: the built-in templates by type key and the
// entry lines that ".gitignore" in the current directory held when the
// command started, with the queries over them and the two ways of appending
// to the ignore file. Nothing changes a Core after it is built.
//
// Lists that are printed or written are ordered byte-wise (a string before
// every longer one it begins); the hash containers never decide an order.
#pragma once

#include "core/catalogue.hpp"
#include "core/file_state.hpp"
#include "util/expected.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Core, its members and its methods are named as in tovak's design, and the
// names are kept on purpose (see ARCHITECTURE.md).
struct Core
{
  // The embedded templates and the entry lines of ".gitignore" (see
  // read_existing_entries), or why it could not be read. Never fails: a
  // damaged template table, which only a broken build can produce, stops the
  // process.
  [[nodiscard]] static Core create();

  // The type keys that contain `keyword` as exact bytes (no case folding),
  // in no order. Views into `templates`.
  [[nodiscard]] std::vector<std::string_view> search(std::string_view keyword) const;

  // Every type key, sorted byte-wise.
  [[nodiscard]] std::vector<std::string_view> get_files() const;

  // The distinct entry lines of the templates of `types`, each name
  // lower-cased as a whole and looked up exactly (unknown names add
  // nothing), in no order. Views into the template texts.
  [[nodiscard]] std::vector<std::string_view> get_lines_by_files(std::vector<std::string> types) const;

  // Appends to ".gitignore" the entry lines of `types`, merged with what the
  // file holds (see append_plan.hpp): run by run, each run sorted, a line
  // the file holds left out where that keeps its meaning. Preceded by "\n"
  // when the file is not empty as the append finds it (see append_entries).
  // Returns the lines in the order written, or the error text of the open or
  // write. With nothing to add, the file is not touched. `on_wait` as for
  // append_entries.
  [[nodiscard]] util::Expected<std::vector<std::string_view>, std::string> update_gitignore(
    std::vector<std::string> types, LockNotice on_wait = nullptr) const;

  // Appends to ".gitignore" the `entries` (already free of repeats), taken
  // verbatim as one template in the order of order_for_append and merged
  // with the file like a template of `update_gitignore`, always preceded by
  // "\n". Returns them in the order written, or the error text.
  [[nodiscard]] util::Expected<std::vector<std::string>, std::string> append(
    std::vector<std::string> entries, LockNotice on_wait = nullptr) const;

  // Type key to template text.
  Catalogue templates;
  // The entry lines of the ignore file as it was read.
  EntryLines existing_entries;
  // Why the ignore file, which is there, could not be read (existing_entries
  // is then empty); reported by the command.
  std::optional<std::string> read_failure;

private:
  // The steps both appends share: merges the templates in `merged` (each
  // one's entry lines in order) with the file (plan_append) and appends the
  // result with `separator`; returns it in the order written. With nothing
  // to write, the file is not touched. `on_wait` as for append_entries.
  [[nodiscard]] util::Expected<std::vector<std::string_view>, std::string> append_merged(
    const std::vector<std::vector<std::string_view>>& merged, Separator separator,
    LockNotice on_wait) const;
};

// Orders the values of one `local` into the template they stand for:
// byte-wise, except that exceptions (entries beginning with "!") come after
// all others, each group byte-wise. An exception can only re-include what a
// pattern before it excluded.
template<typename Text>
void order_for_append(std::vector<Text>& entries);

// --- Inline implementations ---

template<typename Text>
void order_for_append(std::vector<Text>& entries)
{
  std::sort(entries.begin(), entries.end());
  std::stable_partition(entries.begin(), entries.end(), [](const Text& entry) {
    return std::string_view(entry).substr(0, 1) != "!";
  });
}

} // namespace core
