/*
 * Decides which bridge commands a window may call. A fixed table lists each command group's
 * default commands, which `default_permission_set` turns into names of the form
 * "shell:group|command". `PermissionTable` maps each command to window-label glob patterns,
 * merging patterns when a command is granted again. `check` allows a command only if its grant has
 * a pattern matching the window's label.
 */
#include <algorithm>
#include <array>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

struct CommandGroup {
  std::string_view name;
  std::vector<std::string_view> defaults;
};

// The default permission set of each command group: what a window may call unless the
// application grants less. Everything that changes the window (size, title, position, visibility,
// always-on-top, maximise or restore directly) is outside these sets.
const std::vector<CommandGroup>& command_groups() {
  // A group name appearing twice would have both lists' commands returned by
  // `default_permission_set`.
  static const std::vector<CommandGroup> kGroups = {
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
        "internal_toggle_maximize"}},
  };
  return kGroups;
}

// `*` matches any run of characters including none, `?` matches exactly one character, and
// everything else matches itself. On a mismatch, the last `*` absorbs one more character and
// matching retries from there. Examples: "main-*" matches "main-2", "m?in" matches "main", and an
// empty pattern matches only an empty label.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  return glob_match(pattern, label);
}

// An unknown group gives an empty list. Example: "resources" gives the single name
// "shell:resources|close".
std::vector<std::string> default_permission_set(std::string_view group) {
  std::vector<std::string> commands;
  for (const CommandGroup& candidate : command_groups()) {
    if (candidate.name != group) continue;
    for (std::string_view command : candidate.defaults) {
      commands.push_back("shell:" + std::string(group) + "|" + std::string(command));
    }
  }
  return commands;
}

void PermissionTable::grant(std::string command, std::vector<std::string> window_patterns) {
  // A repeated grant adds only the new patterns to the existing entry, so each command keeps a
  // single grant.
  for (Grant& grant : grants_) {
    if (grant.command != command) continue;
    for (std::string& pattern : window_patterns) {
      if (std::find(grant.window_patterns.begin(), grant.window_patterns.end(), pattern) ==
          grant.window_patterns.end()) {
        grant.window_patterns.push_back(std::move(pattern));
      }
    }
    return;
  }
  grants_.push_back(Grant{std::move(command), std::move(window_patterns)});
}

// Every group's defaults plus the extra commands are granted to the same window patterns; extras
// already among the defaults are merged rather than duplicated.
PermissionTable PermissionTable::from_default_sets(const std::vector<std::string>& window_patterns,
                                                   const std::vector<std::string>& extra_commands) {
  PermissionTable table;
  for (const CommandGroup& group : command_groups()) {
    for (std::string& command : default_permission_set(group.name)) {
      table.grant(std::move(command), window_patterns);
    }
  }
  for (const std::string& command : extra_commands) table.grant(command, window_patterns);
  return table;
}

bool PermissionTable::contains(std::string_view command) const {
  return std::any_of(grants_.begin(), grants_.end(),
                     [&](const Grant& grant) { return grant.command == command; });
}

// Because grants are merged per command, the first grant found is the only one. A command that is
// granted but matches no pattern gets a different message from one that is not granted at all.
tl::expected<void, std::string> PermissionTable::check(std::string_view command,
                                                       std::string_view window_label) const {
  for (const Grant& grant : grants_) {
    if (grant.command != command) continue;
    for (const std::string& pattern : grant.window_patterns) {
      if (window_pattern_matches(pattern, window_label)) return {};
    }
    return tl::unexpected("Command " + std::string(command) + " is not allowed in window \"" +
                          std::string(window_label) + "\"");
  }
  return tl::unexpected("Command " + std::string(command) +
                        " is not allowed: no permission grants it");
}

}  // namespace veltrane::shell
