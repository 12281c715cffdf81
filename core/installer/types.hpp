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
  // These four are signed. The defaults are 300 s, 30 s, 3 s and no throttle, and nothing in this
  // struct checks their ranges.
  std::int32_t downloadTimeoutSec = 300;
  std::int32_t connectTimeoutSec = 30;
  std::int32_t stepDelayMs = 3000;
  std::int32_t ioThrottleMs = 0;
  bool showForgeInstallerLogs = false;
  std::string theme = "auto";
  std::string language = "en";

  // The defaulted comparison checks every field in declaration order, including both URL lists
  // element by element, so any field added later takes part automatically.
  bool operator==(const InstallerSettings&) const = default;
};

enum class InstallAction { Install, Uninstall };

struct InstallRequest {
  InstallAction action = InstallAction::Install;
  InstallerSettings settings;
  // Each entry is a uint8_t, so only values from 0 to 255 can be listed.
  std::vector<std::uint8_t> skipSteps;
  bool forceReinstall = false;
};

struct PathValidation {
  // A default PathValidation reports ok with no errors or warnings.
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

// The reply of an install or uninstall run; at most one of the three flags is set.
struct InstallOutcome {
  bool success = false;
  std::string message;
  bool requiresConfirmation = false;
  bool cancelled = false;
};

struct PlanStep {
  std::uint8_t index = 0;  // 1-based
  std::string name;
  bool enabled = true;
};

struct InstallPlan {
  InstallAction action = InstallAction::Install;
  std::vector<PlanStep> steps;
  std::string localVersion;
  std::string onlineVersion;
  bool upToDate = false;
  bool requiresConfirmation = false;
  std::vector<std::string> warnings;
};

struct LauncherListItem {
  std::string id;  // "prism", "multimc" or "official"
  std::string name;
};

// Ten install step names and five uninstall step names, in order. Counting from 1, as
// PlanStep::index does, "Extract Archive" is install step 3.
inline constexpr const char* INSTALL_STEPS[] = {
    "Version Check",           "Download Archive", "Extract Archive",   "Check Java",
    "Backup Existing Folders", "Copy New Files",   "Install Forge",     "Overwrite Options",
    "Write Installed Version", "Cleanup"};
inline constexpr const char* UNINSTALL_STEPS[] = {"Confirm Uninstall", "Backup Folders",
                                                  "Remove Folders", "Remove Version Files",
                                                  "Cleanup"};
// Six folder names, with no path separators in any of them.
inline constexpr const char* PACK_FOLDERS[] = {"mods",   "resourcepacks", "shaderpacks",
                                               "config", "emotes",        "kubejs"};

}  // namespace veltrane
