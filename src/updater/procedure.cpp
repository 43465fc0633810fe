// SPDX-License-Identifier: MIT
#include "updater/procedure.hpp"

#include "updater/digest.hpp"
#include "updater/download.hpp"
#include "updater/extract.hpp"
#include "updater/http.hpp"
#include "updater/output.hpp"
#include "updater/path_template.hpp"
#include "updater/prompt.hpp"
#include "updater/release_key.hpp"
#include "updater/releases.hpp"
#include "updater/replace.hpp"
#include "updater/semver.hpp"
#include "updater/signature.hpp"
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

} // namespace

util::Expected<UpdateOutcome, UpdateFailure> perform_update(const UpdateSettings& settings,
                                                            const std::string& executable)
{
  const Status status(settings.show_status);
  const std::string& target = settings.target;
  const std::string& current = settings.current_version;

  TRY(status.line(fmt::format("Checking target-arch... {}", target)));
  TRY(status.line(fmt::format("Checking current version... v{}", current)));
  TRY(status.text("Checking latest released version... "));

  TRY_ASSIGN(std::vector<ReleaseEntry> newer, fetch_newer_releases(settings, current));
  std::vector<const ReleaseEntry*> compatible;
  for (const ReleaseEntry& release : newer) {
    if (is_compatible(current, release.version)) {
      compatible.push_back(&release);
    }
  }
  const ReleaseEntry* chosen = nullptr;
  if (!compatible.empty()) {
    chosen = compatible.front();
    TRY(status.line(fmt::format("v{} ({} versions compatible)", chosen->version, compatible.size())));
  } else if (!newer.empty()) {
    chosen = &newer.front();
    TRY(status.line(fmt::format("v{} ({} versions available)", chosen->version, newer.size())));
  } else {
    return UpdateOutcome{UpdateOutcome::Kind::up_to_date, current};
  }

  TRY(status.line(fmt::format("New release found! v{} --> v{}", current, chosen->version)));
  TRY(status.line(
    fmt::format("New release is {}compatible", is_compatible(current, chosen->version) ? "" : "*NOT* ")));

  const auto file = pick_release_file(*chosen, target);
  if (!file) {
    return util::unexpected(
      UpdateFailure{FailureKind::release, fmt::format("No asset found for target: `{}`", target)});
  }
  // The name comes from the network and becomes a file name in the
  // temporary directory: it must not lead anywhere else.
  if (!is_plain_file_name(file->name)) {
    return util::unexpected(UpdateFailure{
      FailureKind::release, fmt::format("Invalid asset name: {}", shown_value(file->name))});
  }
  // A build with a release key installs only signed files.
  const std::string_view release_key = release_public_key();
  std::optional<ReleaseFile> signature;
  if (!release_key.empty()) {
    signature = find_release_file(*chosen, file->name + ".minisig");
    if (!signature) {
      return util::unexpected(UpdateFailure{
        FailureKind::release,
        fmt::format("No signature found for asset: {}", shown_value(file->name))});
    }
  }
  TRY_ASSIGN(const DigestCheck digest, listed_digest_check(*file));
  if (digest.notice) {
    TRY(status.line(*digest.notice));
  }
  const std::optional<std::string>& sha256 = digest.sha256;

  if (settings.show_status || !settings.skip_confirmation) {
    TRY(print_output(fmt::format(
      "\n{} release status:\n"
      "  * Current exe: {}\n"
      "  * New exe release: {}\n"
      "  * New exe download url: {}\n"
      "\nThe new release will be downloaded/extracted and the existing binary will be replaced.\n",
      settings.binary_name, util::quoted_os(settings.install_path.value_or("")), shown_value(file->name),
      shown_value(file->url))));
  }
  if (!settings.skip_confirmation) {
    TRY(ask_to_continue("Do you want to continue? [Y/n] ", stdin, stdout));
  }

  TRY_ASSIGN_MAP(const util::TempDir temp_dir, util::TempDir::create(), io_failure);
  const std::string download_path = temp_dir.path() + "/" + file->name;
  // Open for writing until the procedure ends, as the download left it.
  util::io::Fd download(
    ::open(download_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!download) {
    return util::unexpected(io_failure(util::io::os_error_text(errno)));
  }

  TRY(status.line("Downloading..."));
  const std::vector<http::Header> headers{{"user-agent", user_agent()},
                                          {"accept", "application/octet-stream"}};
  TRY(download_release_file(file->url, headers, download.get(), settings.show_download_progress,
                            settings.progress_layout, settings.progress_symbols));
  if (sha256) {
    TRY(check_sha256(download_path, file->name, *sha256));
  }
  if (signature) {
    TRY(status.text("Verifying signature... "));
    TRY(verify_release_file(release_key, signature->url, headers, download_path, file->name,
                            chosen->version));
    TRY(status.line("Done"));
  }
  // The network is done with; the extraction need not carry the client.
  http::unload_client();

  TRY(status.text("Extracting archive... "));
  std::string path_in_archive = settings.path_in_archive.value_or(settings.binary_name);
  path_in_archive = fill_path_template(path_in_archive, "version", chosen->version);
  path_in_archive = fill_path_template(path_in_archive, "target", target);
  path_in_archive = fill_path_template(path_in_archive, "bin", settings.binary_name);
  TRY(extract_binary(download_path, temp_dir.path(), path_in_archive));
  const std::string new_executable = temp_dir.path() + "/" + path_in_archive;
  TRY(status.line("Done"));

  TRY(status.text("Replacing binary file... "));
  TRY_MAP(replace_running_executable(new_executable, executable), io_failure);
  TRY(status.line("Done"));
  return UpdateOutcome{UpdateOutcome::Kind::updated, chosen->version};
}

} // namespace updater
