// SPDX-License-Identifier: MIT
#include "updater/updater.hpp"

#include "build_info.hpp"
#include "logging/log.hpp"
#include "updater/lookup/package_owner.hpp"
#include "updater/lookup/semver.hpp"
#include "updater/output.hpp"
#include "updater/procedure.hpp"
#include "updater/settings.hpp"

#include <fmt/format.h>

namespace updater {

Updater Updater::create(std::string_view owner,
                        std::string_view repository,
                        std::string_view binary_name)
{
  return Updater{std::string(owner), std::string(repository), std::string(binary_name)};
}

util::Expected<void, UpdateFailure> Updater::update(const std::string& executable) const
{
  const std::string current(semver::strip_v(build_info::k_version));
  LOG_INFO("tovak::updater", "开始更新，当前版本: {}", current);
  // A file that a package manager installed is its manager's to replace.
  TRY(refuse_packaged_executable(executable));

  UpdateSettings settings;
  settings.owner = owner;
  settings.repository = repository;
  settings.set_binary_name(binary_name);
  settings.show_download_progress = true;
  settings.current_version = current;
  // The executable shown is the one replaced, which complete() would
  // otherwise take to be the running one.
  settings.install_path = executable;
  TRY(settings.complete());

  TRY_ASSIGN(const UpdateOutcome outcome, perform_update(settings, executable));
  // An outcome that cannot be shown is no success (see output.hpp).
  switch (outcome.kind) {
    case UpdateOutcome::Kind::up_to_date: return print_output("当前已是最新版本！\n");
    case UpdateOutcome::Kind::updated:
      return print_output(
        fmt::format("更新成功！新版本: {}\n请重新启动程序以使用新版本\n", outcome.version));
  }
  return {};
}

} // namespace updater
