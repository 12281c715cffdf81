// Records shared by the configuration subsystem, the install engine and the command layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// The user's settings. Field names are the page's camelCase keys; the settings file uses the
// snake_case forms (see settings/settings_file.hpp).
struct InstallerSettings {
  std::string minecraftDir;
  std::string remoteVersionUrl;
  std::string modpackUrl;
  std::string archiveChannel = "release";
  std::string forgeInstallerName = "forge-installer.jar";
  bool installForge = true;
  std::string javaPath;
  std::string archivePassword;
  bool prefer7z = false;
  std::string sevenZipPath;
  std::string localArchivePath;
  std::vector<std::string> remoteVersionUrls;
  std::vector<std::string> modpackUrls;
  std::string httpProxy;
  std::string httpsProxy;
  bool verifyTls = true;
  std::int32_t downloadTimeoutSec = 300;
  std::int32_t connectTimeoutSec = 30;
  std::int32_t stepDelayMs = 3000;
  std::int32_t ioThrottleMs = 0;
  bool showForgeInstallerLogs = false;
  std::string theme = "auto";
  std::string language = "en";

  bool operator==(const InstallerSettings&) const = default;
};

enum class InstallAction { Install, Uninstall };

struct InstallRequest {
  InstallAction action = InstallAction::Install;
  InstallerSettings settings;
  std::vector<std::uint8_t> skipSteps;
  bool forceReinstall = false;
};

struct PathValidation {
  bool ok = true;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

struct EnvironmentScan {
  std::string defaultMinecraftDir;
  std::string configPath;
  bool hasSettingsFile = false;
  InstallerSettings settings;
  std::string localVersion;
  std::string javaDetected;
  bool hasProgressFile = false;
};

}  // namespace veltrane
