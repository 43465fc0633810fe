// SPDX-License-Identifier: MIT
//
// The environment variables through which the executable hands over to the
// update image (update_image.hpp): set by the launcher for the image it
// starts, read and cleared by the image.
#pragma once

namespace updater::image {

// The path of the executable to update.
inline constexpr const char* k_exe_variable = "TOVAK_UPDATE_EXE";
// The path of the image's own file, when it had to be written to disk
// (image_start.hpp).
inline constexpr const char* k_file_variable = "TOVAK_UPDATE_IMAGE_FILE";
// The marker of the probe start (probe.hpp).
inline constexpr const char* k_probe_variable = "TOVAK_UPDATE_PROBE";

} // namespace updater::image
