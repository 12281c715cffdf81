/*
 * Prepares and checks settings before a run. normalise_request_settings fixes the archive channel
 * and, for release, fills blank links with the release defaults. validate_settings_paths reports
 * errors that block a run and warnings that do not. build_environment_scan gathers the settings
 * file, the detected Java, the installed version and whether a progress file exists.
 */
#include "core/installer/runner/request_preparation.hpp"

#include <filesystem>

#include "core/installer/utils/java_detection.hpp"
#include "core/installer/utils/settings_defaults.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/executables.hpp"
#include "core/platform/filesystem.hpp"
#include "core/settings/settings_file.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;

InstallerSettings normalise_request_settings(InstallerSettings s) {
  // A beta channel keeps its links as given, even blank ones. Any other value, including an empty
  // one, becomes release.
  if (is_exact_beta(s.archiveChannel)) {
    s.archiveChannel = "beta";
    return s;
  }
  s.archiveChannel = "release";
  if (text::is_blank(s.remoteVersionUrl)) s.remoteVersionUrl = RELEASE_VERSION_URL;
  if (text::is_blank(s.modpackUrl)) s.modpackUrl = RELEASE_ARCHIVE_URL;
  return s;
}

PathValidation validate_settings_paths(const InstallerSettings& s) {
  return validate_settings_paths_with_vendor_dir(s, java_vendor_dir());
}

PathValidation validate_settings_paths_with_vendor_dir(const InstallerSettings& s,
                                                       const fs::path& java_vendor_dir) {
  PathValidation v;
  if (text::is_blank(s.minecraftDir)) {
    v.errors.emplace_back("Minecraft directory is required.");
  } else if (!platform::path_exists(s.minecraftDir) && !platform::create_dirs(s.minecraftDir)) {
    v.errors.emplace_back("Minecraft directory cannot be created.");
  }
  if (!text::is_blank(s.localArchivePath) && !platform::is_file(s.localArchivePath))
    v.errors.emplace_back("Selected local archive file does not exist.");
  // Either source satisfies this rule; the error appears only when both are blank.
  if (text::is_blank(s.localArchivePath) && text::is_blank(s.modpackUrl))
    v.errors.emplace_back("Either a Modpack URL or Local Archive path is required.");
  if (!text::is_blank(s.sevenZipPath) && !platform::is_file(s.sevenZipPath))
    v.warnings.emplace_back(
        "Configured 7-Zip path does not exist; fallback extraction will be used.");
  if (s.installForge && detect_java_with_vendor_dir(s.javaPath, java_vendor_dir).empty())
    v.warnings.emplace_back(
        "Java was not detected yet. Installer will try bundled Java installer if present.");
  // Warnings never affect ok; only errors do.
  v.ok = v.errors.empty();
  return v;
}

EnvironmentScan build_environment_scan() {
  EnvironmentScan scan;
  scan.settings = read_settings_file();
  scan.defaultMinecraftDir = default_minecraft_dir();
  scan.configPath = settings_path();
  scan.hasSettingsFile = platform::is_file(settings_path());
  scan.localVersion = read_installed_version(scan.settings.minecraftDir);
  scan.javaDetected = detect_java(scan.settings.javaPath);
  scan.hasProgressFile =
      platform::path_exists(fs::path(scan.settings.minecraftDir) / "veltrane_progress.json");
  return scan;
}

}  // namespace veltrane
