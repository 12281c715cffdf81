// The JSON forms of the records that cross the page boundary: strict readers for what the page
// sends (camelCase keys, every settings key required) and compact writers for the replies.
// Readers and writers keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/installer/types.hpp"

namespace veltrane::app {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The reply of get_launch_options: a copy of the launch state.
struct LaunchOptionsReply {
  std::optional<std::string> action;  // "install" or "uninstall"
  bool autoRun = false;

  bool operator==(const LaunchOptionsReply&) const = default;
};

// The 23 settings members in their written order.
enum class SettingsField {
  minecraftDir,
  remoteVersionUrl,
  modpackUrl,
  archiveChannel,
  forgeInstallerName,
  installForge,
  javaPath,
  archivePassword,
  prefer7z,
  sevenZipPath,
  localArchivePath,
  remoteVersionUrls,
  modpackUrls,
  httpProxy,
  httpsProxy,
  verifyTls,
  downloadTimeoutSec,
  connectTimeoutSec,
  stepDelayMs,
  ioThrottleMs,
  showForgeInstallerLogs,
  theme,
  language,
};

enum class RequestField { action, settings, skipSteps, forceReinstall };

// Key matching is exact: letter case counts and no other spelling of a key matches.
std::optional<SettingsField> match_installer_settings_key(std::string_view key);
std::optional<RequestField> match_install_request_key(std::string_view key);

// Readers. Each gives the record or the reader's message, which names the offending key,
// value kind or length and what was expected.
tl::expected<InstallerSettings, std::string> parse_installer_settings(const Json& object);
tl::expected<InstallerSettings, std::string> parse_installer_settings_array(const Json& array);
tl::expected<InstallRequest, std::string> parse_install_request(const Json& object);
tl::expected<InstallRequest, std::string> parse_install_request_array(const Json& array);
tl::expected<InstallAction, std::string> parse_install_action(const Json& value);
tl::expected<InstallAction, std::string> parse_install_action_object(const Json& object);
tl::expected<InstallAction, std::string> match_install_action_name(std::string_view name);

// Argument readers: an array goes to the array form, an object to the object form, any other
// kind (null included) fails.
tl::expected<InstallerSettings, std::string> read_installer_settings(const Json& value);
tl::expected<InstallRequest, std::string> read_install_request(const Json& value);

// Writers: one compact JSON text each, members in their table order. Strings are escaped as JSON
// requires and no further; bytes that are not valid UTF-8 are written as U+FFFD.
OrderedJson installer_settings_json(const InstallerSettings& settings);
std::string write_installer_settings(const InstallerSettings& settings);
std::string write_install_outcome(const InstallOutcome& outcome);
std::string write_path_validation(const PathValidation& validation);
std::string write_launch_options(const LaunchOptionsReply& reply);
std::string write_install_plan(const InstallPlan& plan);
std::string write_environment_scan(const EnvironmentScan& scan);
std::string write_launcher_list(const std::vector<LauncherListItem>& items);

// The compact text of any value, with the same string rules.
std::string compact_text(const OrderedJson& value);

}  // namespace veltrane::app
