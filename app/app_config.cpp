/*
 * Builds the shell's application context from compile-time constants: product and package
 * identity, one window taken from kMainWindow, a 32 x 32 icon and the permission table. The
 * granted commands are gathered once from the shell's default permission sets, cut down to bare
 * command names, and then turned back into full "shell:<group>|<command>" names by
 * permission_table. build_app_context checks each grant's window pattern against the window's
 * label before adding it to the context. The version string must parse as a semantic version, or
 * the whole context fails.
 */
#include "app/app_config.hpp"

#include <iterator>

namespace veltrane::app {

const std::vector<PermissionGroup>& granted_shell_commands() {
  // Each group's default set as the shell defines it, and four window operations on top.
  static const std::vector<PermissionGroup> groups = [] {
    // The order of this list fixes the order of the groups, and so the order of the permission
    // table.
    static constexpr std::string_view kGroups[] = {"app",       "event", "image",   "menu",  "path",
                                                   "resources", "tray",  "webview", "window"};
    static constexpr std::string_view kAddedWindowCommands[] = {
        "close", "minimize", "toggle_maximize", "start_dragging"};
    std::vector<PermissionGroup> out;
    for (std::string_view group : kGroups) {
      PermissionGroup entry{group, {}};
      // The prefix that every default name carries, e.g. "shell:window|" (13 characters) before
      // "close"; only the part after it is kept.
      const std::string prefix = "shell:" + std::string(group) + "|";
      for (const std::string& command : shell::default_permission_set(group))
        entry.commands.push_back(command.substr(prefix.size()));
      // The added operations go after the defaults, and duplicates are not removed, so one that is
      // already in the window default set would be listed twice.
      if (group == "window")
        for (std::string_view added : kAddedWindowCommands) entry.commands.emplace_back(added);
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return groups;
}

// Builds a new vector on each call; every grant keeps the default pattern "main" and
// local_page_only true. For example, group "window" with "close" gives "shell:window|close".
std::vector<PermissionGrant> permission_table() {
  std::vector<PermissionGrant> table;
  for (const auto& group : granted_shell_commands())
    for (std::string_view command : group.commands)
      table.push_back({"shell:" + std::string(group.group) + "|" + std::string(command)});
  return table;
}

shell::Icon window_icon() {
  // The mark of the packaging icons (app/icons/), drawn by scripts/make-icons.py.
  static constexpr unsigned char kPixels[] = {
#include "app/window_icon_rgba.inc"
  };
  // Checked at compile time: if the included table is not exactly 4,096 bytes, the build fails
  // instead of producing a wrongly sized icon.
  static_assert(sizeof(kPixels) == 32 * 32 * 4);
  shell::Icon icon;
  icon.width = icon.height = 32;
  icon.rgba.assign(std::begin(kPixels), std::end(kPixels));
  return icon;
}

tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
  // Checked before anything is built, so a bad version string returns only the error text,
  // prefixed with its cause.
  auto version = shell::parse_semantic_version(kProductIdentity.version);
  if (!version) return tl::unexpected("invalid application version: " + version.error());

  shell::AppContext context;
  context.identity = {std::string(kProductIdentity.product_name),
                      std::string(kProductIdentity.version),
                      std::string(kProductIdentity.identifier)};
  context.package = {std::string(kPackageInfo.name), std::string(kPackageInfo.version),
                     std::string(kPackageInfo.authors), std::string(kPackageInfo.description),
                     std::string(kPackageInfo.package_name)};

  const MainWindowConfig& w = kMainWindow;
  shell::WindowConfig window;
  window.label = w.label;
  window.url = w.page;
  window.title = w.title;
  window.size = {w.width, w.height};
  window.min_size = shell::LogicalSize{w.min_width, w.min_height};
  // Explicitly no maximum, matching the unbounded size in MainWindowConfig.
  window.max_size = std::nullopt;
  window.decorations = w.decorations;
  window.shadow = w.shadow;
  window.resizable = w.resizable;
  window.maximizable = w.maximizable;
  window.minimizable = w.minimizable;
  window.closable = w.closable;
  window.visible = w.visible;
  window.focused = w.focused;
  window.maximized = w.maximized;
  window.fullscreen = w.fullscreen;
  window.always_on_top = w.always_on_top;
  window.skip_taskbar = w.skip_taskbar;
  // The config field is drag_drop_enabled; the shell calls the same setting file_drop_enabled.
  window.file_drop_enabled = w.drag_drop_enabled;
  context.windows.push_back(std::move(window));

  context.window_icon = window_icon();
  context.assets = assets;
  for (auto& grant : permission_table()) {
    // Every grant carries "main" and the window is labelled "main", so this passes. If
    // kMainWindow.label changes and PermissionGrant's default pattern does not, every call to
    // build_app_context fails at the first grant.
    if (!shell::window_pattern_matches(grant.window_pattern, w.label))
      return tl::unexpected("window pattern " + grant.window_pattern + " does not name a window");
    context.permissions.grant(std::move(grant.command), {std::move(grant.window_pattern)});
  }
  return context;
}

}  // namespace veltrane::app
