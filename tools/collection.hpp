// SPDX-License-Identifier: MIT
//
// Reading the template collection that tovak is built with, in either of its
// two forms: one JSON object of template name to text, or a directory laid
// out like the collection's public repository (one NAME.gitignore file a
// template, anywhere under it, and the LICENSE file).
//
// Both forms hold to the same rules, so that every key `list` prints is one
// line a terminal shows as it is, and every text one `add` can write:
//
// - the collection holds at least one template besides "LICENSE" (an empty
//   directory, a README alone or "{}" is what a failed fetch leaves);
// - a name is valid UTF-8 and not empty; it does not start with "-" (a key
//   would read as an option) or "." (its key would be empty); it holds no
//   control character, no bidirectional control and no "/", and no white
//   space at either end;
// - names are unique, and two that differ only in case ("Rust", "rust")
//   have equal texts: one key could keep only one of them. Names that share
//   a key through the part after a "." ("Go", "Go.AllowList") are fine: the
//   table's rule picks the holder (core/template_table.hpp);
// - a text is valid UTF-8 without a NUL byte.
//
// Only a regular file or a directory is read: a FIFO would block the build
// and a device could feed it without end. The JSON document may be at most
// 16 MB, a template's text at most 1 MB and all texts of a directory 16 MB,
// far above the real collection (about 180 KB). A failure is one line for
// the person running the build, naming the file at fault; names and paths
// that hold anything a terminal would act on are shown quoted and escaped.
#pragma once

#include "util/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// Template name and text, byte for byte as the collection holds them.
using Templates = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t k_max_collection_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t k_max_template_bytes = 1024 * 1024;

// The templates of the JSON document at `path`, in the document's order.
// When `sources` is given, the paths the result depends on are appended to
// it (for the build's dependency file).
[[nodiscard]] util::Expected<Templates, std::string> read_collection_json(
  const std::string& path, std::vector<std::string>* sources = nullptr);

// The templates of the JSON document `text`, read from `path` (which
// messages name), in the document's order.
[[nodiscard]] util::Expected<Templates, std::string> parse_collection_json(std::string_view text,
                                                                           const std::string& path);

// The templates under the directory `path`, ordered by name (byte-wise).
// A template's name is its file's name without ".gitignore"; of files that
// give one name, the one with the fewest folders in its path wins, then the
// byte-wise smaller path. "LICENSE" is the top-level LICENSE file. Symbolic
// links are followed only to regular files inside `path`; any other link
// fails. The repository's own ".git" directory is not searched. `sources`
// receives the files read and every directory searched, whose changes are
// the additions and removals of files.
[[nodiscard]] util::Expected<Templates, std::string> read_collection_directory(
  const std::string& path, std::vector<std::string>* sources = nullptr);

// read_collection_directory when `path` is a directory, read_collection_json
// when it is a regular file; anything else fails.
[[nodiscard]] util::Expected<Templates, std::string> read_collection(
  const std::string& path, std::vector<std::string>* sources = nullptr);

// `templates`, read from `where` (which messages name), when they hold to
// the rules above that both forms share.
[[nodiscard]] util::Expected<Templates, std::string> check_collection(Templates templates,
                                                                      const std::string& where);

// `path` as a message may show it: as it is when it is valid UTF-8 and
// printable, else quoted and escaped.
[[nodiscard]] std::string shown_path(const std::string& path);

} // namespace tools
