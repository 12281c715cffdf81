// Preparing and checking a run: the request's channel and default links, the path checks of
// the validate_paths command and the environment scan of the scan_environment command.
#pragma once

#include <filesystem>

#include "core/installer/types.hpp"

namespace veltrane {

// The request's channel becomes "beta" (exact, untrimmed match) or "release"; on release, blank
// links get the release defaults. Nothing else changes.
InstallerSettings normalise_request_settings(InstallerSettings settings);

// Checks the game folder (creating it when missing), the local archive, the archive source, the
// 7-Zip path and Java. Blocking; never fails.
PathValidation validate_settings_paths(const InstallerSettings& settings);

// The same checks with the Java vendor folder given explicitly.
PathValidation validate_settings_paths_with_vendor_dir(
    const InstallerSettings& settings, const std::filesystem::path& java_vendor_dir);

// What the page needs at start. Blocking; writes nothing.
EnvironmentScan build_environment_scan();

}  // namespace veltrane
