// SPDX-License-Identifier: MIT
#include "updater/settings.hpp"

#include "build_info.hpp"
#include "updater/replace.hpp"

namespace updater {

UpdateSettings::UpdateSettings()
  : api_base(build_info::k_api_base)
{
}

void UpdateSettings::set_binary_name(std::string name)
{
  if (!path_in_archive) {
    path_in_archive = name;
  }
  binary_name = std::move(name);
}

util::Expected<void, UpdateFailure> UpdateSettings::complete()
{
  if (!install_path) {
    auto exe = current_exe();
    if (!exe) {
      return util::unexpected(io_failure(std::move(exe).error()));
    }
    install_path = std::move(*exe);
  }
  return {};
}

} // namespace updater
