#include "app/app_config.hpp"

#include <cstdlib>

namespace veltrane::app {

const std::vector<PermissionGroup>& granted_shell_commands() {
  static const std::vector<PermissionGroup> groups = {
      {"app",
       {"name", "version", "identifier", "bundle_type", "shell_version", "register_listener",
        "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "create_default",
        "items",
        "get",
        "text",
        "is_checked",
        "is_enabled",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "set_text",
        "set_enabled",
        "set_checked",
        "set_accelerator",
        "set_icon",
        "popup",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_windows_menu_for_nsapp"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "is_always_on_top",
        "title",
        "theme",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "internal_toggle_maximize",
        "close",
        "minimize",
        "toggle_maximize",
        "start_dragging"}},
  };
  return groups;
}

std::vector<PermissionGrant> permission_table() {
  std::vector<PermissionGrant> table;
  for (const auto& group : granted_shell_commands())
    for (std::string_view command : group.commands)
      table.push_back({"shell:" + std::string(group.group) + "|" + std::string(command)});
  return table;
}

shell::Icon window_icon() {
  // A rounded square in the product's green with a white "V".
  constexpr std::uint32_t kSize = 32;
  shell::Icon icon;
  icon.width = icon.height = kSize;
  icon.rgba.assign(kSize * kSize * 4, 0);
  auto inside_rounded_square = [](int x, int y) {
    constexpr int kMin = 1, kMax = 30, kRadius = 6;
    int cx = x < kMin + kRadius ? kMin + kRadius : (x > kMax - kRadius ? kMax - kRadius : x);
    int cy = y < kMin + kRadius ? kMin + kRadius : (y > kMax - kRadius ? kMax - kRadius : y);
    return x >= kMin && x <= kMax && y >= kMin && y <= kMax &&
           (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
  };
  auto on_v = [](int x, int y) {
    if (y < 8 || y > 24) return false;
    int offset = (y - 8) / 2;  // each arm moves one pixel in per two rows
    return std::abs(x - (8 + offset)) <= 1 || std::abs(x - (23 - offset)) <= 1;
  };
  for (int y = 0; y < static_cast<int>(kSize); ++y) {
    for (int x = 0; x < static_cast<int>(kSize); ++x) {
      if (!inside_rounded_square(x, y)) continue;
      unsigned char* px = &icon.rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
      bool white = on_v(x, y);
      px[0] = white ? 255 : 0x2E;
      px[1] = white ? 255 : 0x8B;
      px[2] = white ? 255 : 0x57;
      px[3] = 255;
    }
  }
  return icon;
}

tl::expected<shell::AppContext, std::string> build_app_context(shell::AssetTable assets) {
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
  window.file_drop_enabled = w.drag_drop_enabled;
  context.windows.push_back(std::move(window));

  context.window_icon = window_icon();
  context.assets = assets;
  for (auto& grant : permission_table()) {
    if (!shell::window_pattern_matches(grant.window_pattern, w.label))
      return tl::unexpected("window pattern " + grant.window_pattern + " does not name a window");
    context.permissions.grant(std::move(grant.command), {std::move(grant.window_pattern)});
  }
  return context;
}

}  // namespace veltrane::app
