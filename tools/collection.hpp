// SPDX-License-Identifier: MIT
//
// Reading the template collection that tovak is built with, in either of its
// two forms: one JSON object of template name to text, or a directory laid
// out like the collection's public repository (one NAME.gitignore file a
// template, anywhere under it, and the LICENSE file).
//
// Both forms hold to the same rules: names and texts are valid UTF-8 and
// names are unique. A failure is a message for the person running the build,
// naming the file at fault.
#pragma once

#include "util/expected.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tools {

// Template name and text, byte for byte as the collection holds them.
using Templates = std::vector<std::pair<std::string, std::string>>;

// The templates of the JSON document at `path`, in the document's order.
[[nodiscard]] util::Expected<Templates, std::string> read_collection_json(const std::string& path);

// The templates under the directory `path`, ordered by name (byte-wise).
// A template's name is its file's name without ".gitignore"; of files that
// give one name, the one with the fewest folders in its path wins, then the
// byte-wise smaller path. "LICENSE" is the top-level LICENSE file. Symbolic
// links are followed only to regular files inside `path`; any other link
// fails. The repository's own ".git" directory is not searched.
[[nodiscard]] util::Expected<Templates, std::string> read_collection_directory(const std::string& path);

// read_collection_directory when `path` is a directory, else
// read_collection_json.
[[nodiscard]] util::Expected<Templates, std::string> read_collection(const std::string& path);

} // namespace tools
