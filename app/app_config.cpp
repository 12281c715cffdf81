#include "app/app_config.hpp"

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
      table.push_back({std::string(group.group) + ":" + std::string(command)});
  return table;
}

}  // namespace veltrane::app
