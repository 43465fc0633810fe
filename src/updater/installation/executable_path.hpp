// SPDX-License-Identifier: MIT
//
// Where the running executable is, and the names around it: the file
// `update` replaces, and the directory beside it where the replacement and
// the update image's file are made.
#pragma once

#include "util/expected.hpp"

#include <string>
#include <string_view>

namespace updater {

// The absolute path of the running executable as the operating system
// reports it. (The update image is told the path of the executable it
// updates instead.) Failure: a text naming /proc/self/exe, or the path when
// no file is there (the executable was deleted while it runs), with the
// operating system's error text.
[[nodiscard]] util::Expected<std::string, std::string> current_exe();

// The file name `name` without its extension: the text before the last "."
// unless that "." is the first character ("tovak.exe" -> "tovak",
// ".hidden" -> ".hidden", "a.tar.gz" -> "a.tar").
[[nodiscard]] std::string_view file_stem(std::string_view name);

// The directory that holds `path`: "." for a bare name, "/" for a name at the
// root ("/usr/bin/tovak" -> "/usr/bin").
[[nodiscard]] std::string parent_directory(const std::string& path);

} // namespace updater
