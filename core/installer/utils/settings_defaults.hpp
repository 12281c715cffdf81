// Where the settings live, the release channel rule, the default links and the normalisation
// of a settings record. Each call reads the environment afresh.
#pragma once

#include <string>
#include <string_view>

#include "core/installer/types.hpp"

namespace veltrane {

// Build-time hosts (CMake cache variables CONTENT_SERVER_HOST and LEGACY_FILE_HOST).
extern const std::string CONTENT_SERVER_HOST;
extern const std::string LEGACY_FILE_HOST;
extern const std::string RELEASE_VERSION_URL;
extern const std::string RELEASE_ARCHIVE_URL;
inline constexpr std::string_view kLegacyArchiveFileName = "veltarnefiles.zip";

// The own settings file: $APPDATA/veltrane, else ~/.config/veltrane, else a relative
// .config/veltrane; then settings.json.
std::string settings_path();
// The sibling application's settings file (read as a fallback, never written).
std::string sibling_settings_path();
// The default game folder: $APPDATA/.minecraft, else ~/.minecraft, else .minecraft.
std::string default_minecraft_dir();

// "beta" when the channel, trimmed, is "beta" in any ASCII case; otherwise "release".
std::string normalise_channel(std::string_view channel);
std::string default_version_url(std::string_view channel);
std::string default_modpack_url(std::string_view channel);

// Whether a link points at the legacy file-sharing host or the legacy archive name.
bool is_legacy_archive_url(std::string_view link);

// Applies the floors and blank-text defaults; every other field stays as given.
InstallerSettings normalise_settings(InstallerSettings settings);

// The record with every default filled in (release links, the default game folder).
InstallerSettings default_settings();

// True when `s` is exactly four characters equal to "beta" in any ASCII letter case.
bool is_exact_beta(std::string_view s);

}  // namespace veltrane
