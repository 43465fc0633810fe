// SPDX-License-Identifier: MIT
#include "updater/procedure.hpp"

#include "updater/installation/extract.hpp"
#include "updater/installation/path_template.hpp"
#include "updater/installation/replace.hpp"
#include "updater/lookup/prompt.hpp"
#include "updater/lookup/releases.hpp"
#include "updater/lookup/semver.hpp"
#include "updater/output.hpp"
#include "updater/transfer/download.hpp"
#include "updater/transfer/http.hpp"
#include "updater/verification/digest.hpp"
#include "updater/verification/release_key.hpp"
#include "updater/verification/signature.hpp"
#include "util/io.hpp"
#include "util/quote.hpp"
#include "util/temp_dir.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>

namespace updater {
namespace {

// The two forms of status output; both are silent without show_status. A
// write that fails ends the update (see output.hpp).
class Status
{
public:
  explicit Status(bool enabled)
    : m_enabled(enabled)
  {
  }

  // The text and a line break.
  [[nodiscard]] util::Expected<void, UpdateFailure> line(std::string_view text) const
  {
    if (!m_enabled) {
      return {};
    }
    return print_output(std::string(text) + "\n");
  }

  // The text alone, written at once so that it shows while the next step
  // works.
  [[nodiscard]] util::Expected<void, UpdateFailure> text(std::string_view text) const
  {
    if (!m_enabled) {
      return {};
    }
    return print_output(text);
  }

private:
  bool m_enabled;
};

bool is_compatible(std::string_view current, std::string_view candidate)
{
  return semver::is_compatible_version(current, candidate).value_or(false);
}

// The first stage: asks the service for the newer releases and chooses one,
// a compatible one first, with its status lines. Nothing when there is no
// newer release (the status text "Checking latest released version... "
// then stays without a line break).
util::Expected<std::optional<ReleaseEntry>, UpdateFailure> choose_release(const UpdateSettings& settings,
                                                                         const Status& status)
{
  const std::string& current = settings.current_version;
  TRY(status.line(fmt::format("Checking target-arch... {}", settings.target)));
  TRY(status.line(fmt::format("Checking current version... v{}", current)));
  TRY(status.text("Checking latest released version... "));

  TRY_ASSIGN(std::vector<ReleaseEntry> newer, fetch_newer_releases(settings, current));
  std::vector<ReleaseEntry*> compatible;
  for (ReleaseEntry& release : newer) {
    if (is_compatible(current, release.version)) {
      compatible.push_back(&release);
    }
  }
  ReleaseEntry* chosen = nullptr;
  if (!compatible.empty()) {
    chosen = compatible.front();
    TRY(status.line(fmt::format("v{} ({} versions compatible)", chosen->version, compatible.size())));
  } else if (!newer.empty()) {
    chosen = &newer.front();
    TRY(status.line(fmt::format("v{} ({} versions available)", chosen->version, newer.size())));
  } else {
    return std::nullopt;
  }

  TRY(status.line(fmt::format("New release found! v{} --> v{}", current, chosen->version)));
  TRY(status.line(
    fmt::format("New release is {}compatible", is_compatible(current, chosen->version) ? "" : "*NOT* ")));
  return std::move(*chosen);
}

// The files of the chosen release that the update uses.
struct ReleaseFiles
{
  // The release file for the build.
  ReleaseFile asset;
  // Its signature file, in a build with a release key.
  std::optional<ReleaseFile> signature;
  // The SHA-256 that the service lists for it, when it lists one.
  std::optional<std::string> sha256;
};

// The second stage: the release file for the target, its signature and its
// digest, all checked as the service lists them, before anything is asked
// or downloaded. Prints the notice of a digest that cannot be checked.
util::Expected<ReleaseFiles, UpdateFailure> check_release_files(const ReleaseEntry& chosen,
                                                               const std::string& target,
                                                               const Status& status)
{
  auto asset = pick_release_file(chosen, target);
  if (!asset) {
    return util::unexpected(
      UpdateFailure{FailureKind::release, fmt::format("No asset found for target: `{}`", target)});
  }
  // The name comes from the network and becomes a file name in the
  // temporary directory: it must not lead anywhere else.
  if (!is_plain_file_name(asset->name)) {
    return util::unexpected(
      UpdateFailure{FailureKind::release, fmt::format("Invalid asset name: {}", shown_value(asset->name))});
  }
  // A build with a release key installs only signed files.
  std::optional<ReleaseFile> signature;
  if (!release_public_key().empty()) {
    signature = find_release_file(chosen, asset->name + ".minisig");
    if (!signature) {
      return util::unexpected(UpdateFailure{
        FailureKind::release, fmt::format("No signature found for asset: {}", shown_value(asset->name))});
    }
  }
  TRY_ASSIGN(DigestCheck digest, listed_digest_check(*asset));
  if (digest.notice) {
    TRY(status.line(*digest.notice));
  }
  return ReleaseFiles{std::move(*asset), std::move(signature), std::move(digest.sha256)};
}

// Shows what is about to be replaced by what, and asks the user unless told
// not to.
util::Expected<void, UpdateFailure> confirm(const UpdateSettings& settings, const ReleaseFile& asset)
{
  if (settings.show_status || !settings.skip_confirmation) {
    TRY(print_output(fmt::format(
      "\n{} release status:\n"
      "  * Current exe: {}\n"
      "  * New exe release: {}\n"
      "  * New exe download url: {}\n"
      "\nThe new release will be downloaded/extracted and the existing binary will be replaced.\n",
      settings.binary_name, util::quoted_os(settings.install_path.value_or("")), shown_value(asset.name),
      shown_value(asset.url))));
  }
  if (!settings.skip_confirmation) {
    TRY(ask_to_continue("Do you want to continue? [Y/n] ", stdin, stdout));
  }
  return {};
}

// The last stage: downloads the release file into a temporary directory,
// checks it against its digest and signature, extracts the executable and
// puts it in place of `executable`. The temporary directory is gone when it
// returns.
util::Expected<void, UpdateFailure> install(const UpdateSettings& settings,
                                            const ReleaseEntry& chosen,
                                            const ReleaseFiles& files,
                                            const std::string& executable,
                                            const Status& status)
{
  const ReleaseFile& asset = files.asset;
  TRY_ASSIGN_MAP(const util::TempDir temp_dir, util::TempDir::create(), io_failure);
  const std::string download_path = temp_dir.path() + "/" + asset.name;
  // Open for writing until the procedure ends, as the download left it.
  util::io::Fd download(
    ::open(download_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!download) {
    return util::unexpected(io_failure(util::io::os_error_text(errno)));
  }

  TRY(status.line("Downloading..."));
  const std::vector<http::Header> headers{{"user-agent", http::user_agent()},
                                          {"accept", "application/octet-stream"}};
  TRY(download_release_file(asset.url, headers, download.get(), settings.show_download_progress,
                            settings.progress_layout, settings.progress_symbols));
  if (files.sha256) {
    TRY(check_sha256(download_path, asset.name, *files.sha256));
  }
  if (files.signature) {
    TRY(status.text("Verifying signature... "));
    TRY(verify_release_file(release_public_key(), files.signature->url, headers, download_path, asset.name,
                            chosen.version));
    TRY(status.line("Done"));
  }
  // The network is done with; the extraction need not carry the client.
  http::unload_client();

  TRY(status.text("Extracting archive... "));
  std::string path_in_archive = settings.path_in_archive.value_or(settings.binary_name);
  path_in_archive = fill_path_template(path_in_archive, "version", chosen.version);
  path_in_archive = fill_path_template(path_in_archive, "target", settings.target);
  path_in_archive = fill_path_template(path_in_archive, "bin", settings.binary_name);
  TRY(extract_binary(download_path, temp_dir.path(), path_in_archive));
  const std::string new_executable = temp_dir.path() + "/" + path_in_archive;
  TRY(status.line("Done"));

  TRY(status.text("Replacing binary file... "));
  TRY_MAP(replace_running_executable(new_executable, executable), io_failure);
  TRY(status.line("Done"));
  return {};
}

} // namespace

// The stages in order: choose the release, check its files (asset,
// signature, digest), ask, install.
util::Expected<UpdateOutcome, UpdateFailure> perform_update(const UpdateSettings& settings,
                                                            const std::string& executable)
{
  const Status status(settings.show_status);
  TRY_ASSIGN(const std::optional<ReleaseEntry> chosen, choose_release(settings, status));
  if (!chosen) {
    return UpdateOutcome{UpdateOutcome::Kind::up_to_date, settings.current_version};
  }
  TRY_ASSIGN(const ReleaseFiles files, check_release_files(*chosen, settings.target, status));
  TRY(confirm(settings, files.asset));
  TRY(install(settings, *chosen, files, executable, status));
  return UpdateOutcome{UpdateOutcome::Kind::updated, chosen->version};
}

} // namespace updater
