// SPDX-License-Identifier: MIT
//
// Placeholders in the path of the executable inside a release file.
//
// fill_path_template is kept on purpose, as a step of tovak's design (see
// ARCHITECTURE.md): tovak's releases hold the executable under its plain
// name, so with the settings tovak uses there is never a placeholder to
// fill.
#pragma once

#include <string>
#include <string_view>

namespace updater {

// `path_template` with every "{{", optional white space (space, tab, line
// feed, vertical tab, form feed, carriage return), `key`, optional white
// space, "}}" replaced by `value`, inserted literally:
//   fill_path_template("{{version}}/{{ bin }}", "bin", "tovak")
//     == "{{version}}/tovak"
[[nodiscard]] std::string fill_path_template(std::string_view path_template,
                                             std::string_view key,
                                             std::string_view value);

} // namespace updater
