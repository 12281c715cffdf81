/*
 * Builds the settings-file paths and the default game folder from APPDATA or the home folder. Maps
 * any channel text to beta or release, gives the default links for each channel, and fills
 * defaults into a settings record.
 */
#include "core/installer/utils/settings_defaults.hpp"

#include <filesystem>

#include "core/platform/environment.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {

// These are defined in order in this one file, so the two URLs below are built only after the host
// they use has been set.
const std::string CONTENT_SERVER_HOST = VELTRANE_CONTENT_SERVER_HOST;
// Lower-cased once here, so is_legacy_archive_url can match it against a lower-cased link.
const std::string LEGACY_FILE_HOST = text::ascii_lower(VELTRANE_LEGACY_FILE_HOST);
const std::string RELEASE_VERSION_URL =
    "https://" + CONTENT_SERVER_HOST + "/storage/veltrane/archives/release/version.txt";
const std::string RELEASE_ARCHIVE_URL =
    "https://" + CONTENT_SERVER_HOST + "/storage/veltrane/archives/release/VeltraneFiles.zip";

namespace {

// The shared three-level folder rule: APPDATA joined with `appdata_name`, else the home folder
// joined with `home_name`, else `home_name` as a relative path. An empty APPDATA counts as unset,
// as on Windows, where a variable cannot be empty.
std::string resolve_base(const char* appdata_name, const char* home_name) {
  if (auto appdata = platform::env_var("APPDATA"); appdata && !appdata->empty())
    return platform::join_text(*appdata, appdata_name);
  if (auto home = platform::home_dir()) return platform::join_text(*home, home_name);
  return home_name;
}

}  // namespace

std::string settings_path() {
  // Example: with APPDATA unset and the home folder /home/u, this gives
  // /home/u/.config/veltrane/settings.json.
  return platform::join_text(resolve_base("veltrane", ".config/veltrane"), "settings.json");
}

std::string sibling_settings_path() {
  return platform::join_text(resolve_base("zuravizovoredu", ".config/zuravizovoredu"),
                             "settings.json");
}

std::string default_minecraft_dir() { return resolve_base(".minecraft", ".minecraft"); }

bool is_exact_beta(std::string_view s) { return text::iequals_ascii(s, "beta"); }

std::string normalise_channel(std::string_view channel) {
  // " Beta " gives beta; "beta2" and empty text give release.
  return is_exact_beta(text::trim(channel)) ? "beta" : "release";
}

std::string default_version_url(std::string_view channel) {
  // The beta channel has no default link and gets empty text.
  return normalise_channel(channel) == "beta" ? std::string() : RELEASE_VERSION_URL;
}

std::string default_modpack_url(std::string_view channel) {
  return normalise_channel(channel) == "beta" ? std::string() : RELEASE_ARCHIVE_URL;
}

bool is_legacy_archive_url(std::string_view link) {
  std::string lowered = text::to_lower(text::trim(link));
  // These are substring tests, so the host or the file name counts wherever it appears in the
  // link, a query included.
  return text::contains(lowered, LEGACY_FILE_HOST) ||
         text::contains(lowered, kLegacyArchiveFileName);
}

InstallerSettings normalise_settings(InstallerSettings s) {
  s.archiveChannel = normalise_channel(s.archiveChannel);
  // Zero or negative timeouts take the defaults, while the delays only lose negative values, so a
  // zero delay stays zero.
  if (s.downloadTimeoutSec <= 0) s.downloadTimeoutSec = 300;
  if (s.connectTimeoutSec <= 0) s.connectTimeoutSec = 30;
  if (s.stepDelayMs < 0) s.stepDelayMs = 0;
  if (s.ioThrottleMs < 0) s.ioThrottleMs = 0;
  if (text::is_blank(s.forgeInstallerName)) s.forgeInstallerName = "forge-installer.jar";
  if (text::is_blank(s.minecraftDir)) s.minecraftDir = default_minecraft_dir();
  if (text::is_blank(s.theme)) s.theme = "auto";
  if (text::is_blank(s.language)) s.language = "en";
  return s;
}

InstallerSettings default_settings() {
  InstallerSettings s;
  s.minecraftDir = default_minecraft_dir();
  s.remoteVersionUrl = default_version_url("release");
  s.modpackUrl = default_modpack_url("release");
  // Starts from the record's own member defaults and does not pass through normalise_settings.
  return s;
}

}  // namespace veltrane
