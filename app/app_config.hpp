// The application configuration handed to the shell before any window exists: the product
// identity, window "main" and the table of shell commands the page may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "shell/shell.hpp"

namespace veltrane::app {

struct ProductIdentity {
  std::string_view product_name;
  std::string_view version;
  std::uint32_t version_major, version_minor, version_patch;
  std::string_view identifier;  // reverse-domain form
};

inline constexpr ProductIdentity kProductIdentity{"Veltrane Portable",    "1.0.0", 1, 0, 0,
                                                  "com.veltrane.portable"};

// What the shell reports about the application.
struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr PackageInfo kPackageInfo{kProductIdentity.product_name, kProductIdentity.version,
                                          "Veltrane", "Veltrane desktop mods installer", "app"};

// The settings of the one window. Everything not listed stays at the shell's default.
struct MainWindowConfig {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Veltrane Setup";
  double width = 1600, height = 1180;         // logical pixels, at creation
  double min_width = 1160, min_height = 900;  // no maximum
  bool centered = false;                      // the system places the window
  bool decorations = false;                   // frameless: the page draws its title bar
  bool shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, focusable = true;
  bool maximized = false, fullscreen = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool content_protected = false, incognito = false;
  bool drag_drop_enabled = true;
};

inline constexpr MainWindowConfig kMainWindow{};

// One shell command group and the commands of it that the page is granted.
struct PermissionGroup {
  std::string_view group;
  std::vector<std::string_view> commands;
};

// One entry of the permission table: the embedded page in a window matching the pattern may
// call the command. No remote address is granted anything; no scope.
struct PermissionGrant {
  std::string command;  // the shell's name: "shell:<group>|<command>"
  std::string window_pattern = "main";
  bool local_page_only = true;

  bool operator==(const PermissionGrant&) const = default;
};

// The granted commands by group: each group's default set and the four added window operations
// (close, minimise, toggle maximise, start dragging).
const std::vector<PermissionGroup>& granted_shell_commands();

// The table the shell checks the page's calls against: 92 grants, all for window "main".
std::vector<PermissionGrant> permission_table();

// The 32 x 32 RGBA window icon (4,096 bytes).
shell::Icon window_icon();

// The application context: identity, package information, window "main", the window icon, the
// embedded page and the permission table. Fails only if a built-in value does not parse.
tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets);

}  // namespace veltrane::app
