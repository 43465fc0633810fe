// SPDX-License-Identifier: MIT
// Placeholder until the catalogue commands land.
#include "cli/cmd.hpp"

#include "build_info.hpp"

#include <fmt/format.h>

namespace cli::cmd {

int add(std::vector<std::string>) { return k_exit_success; }
int local(std::vector<std::string>) { return k_exit_success; }
std::vector<std::string> remove_duplicates(std::vector<std::string> values) { return values; }
int list() { return k_exit_success; }
int show(std::vector<std::string>) { return k_exit_success; }
int search(std::string_view) { return k_exit_success; }

int version()
{
  fmt::print("tovak {}-{}\n", build_info::k_version, build_info::k_commit);
  return k_exit_success;
}

} // namespace cli::cmd
