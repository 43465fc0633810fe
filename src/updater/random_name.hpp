// SPDX-License-Identifier: MIT
//
// Random letters and digits for the names of temporary files.
#pragma once

#include <string>

namespace updater {

// `count` characters drawn uniformly from [A-Za-z0-9].
[[nodiscard]] std::string random_alphanumerics(std::size_t count);

} // namespace updater
