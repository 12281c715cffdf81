#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace veltrane::app {
namespace {

TEST(AppConfig, ProductIdentityAndMainWindow) {
  EXPECT_EQ(kProductIdentity.product_name, "Veltrane Portable");
  EXPECT_EQ(kProductIdentity.version, "1.0.0");
  EXPECT_EQ(kProductIdentity.identifier, "com.veltrane.portable");
  EXPECT_EQ(kPackageInfo.description, "Veltrane desktop mods installer");
  EXPECT_EQ(kMainWindow.label, "main");
  EXPECT_EQ(kMainWindow.title, "Veltrane Setup");
  EXPECT_FALSE(kMainWindow.decorations);
  EXPECT_EQ(kMainWindow.min_width, 1160);
  EXPECT_EQ(kMainWindow.min_height, 900);
}

TEST(PermissionTable, NinetyTwoDistinctGrantsAllForMainOnly) {
  auto table = permission_table();
  EXPECT_EQ(table.size(), 92u);
  std::set<std::string> names;
  for (const auto& grant : table) {
    names.insert(grant.command);
    EXPECT_EQ(grant.window_pattern, "main");
    EXPECT_TRUE(grant.local_page_only);
  }
  EXPECT_EQ(names.size(), table.size());

  const std::pair<const char*, size_t> group_sizes[] = {
      {"app", 7},       {"event", 4}, {"image", 5},   {"menu", 22},  {"path", 8},
      {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 30}};
  const auto& groups = granted_shell_commands();
  ASSERT_EQ(groups.size(), std::size(group_sizes));
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].group, group_sizes[i].first);
    EXPECT_EQ(groups[i].commands.size(), group_sizes[i].second) << groups[i].group;
  }
}

TEST(PermissionTable, WindowOperationsThePageMayAndMayNotCall) {
  auto table = permission_table();
  auto granted = [&](const std::string& command) {
    return std::any_of(table.begin(), table.end(),
                       [&](const auto& grant) { return grant.command == command; });
  };
  for (const char* command :
       {"window:close", "window:minimize", "window:toggle_maximize", "window:start_dragging",
        "window:is_maximized", "app:version", "event:listen"})
    EXPECT_TRUE(granted(command)) << command;
  for (const char* command : {"window:maximize", "window:unmaximize", "window:set_title",
                              "window:set_size", "window:set_always_on_top", "window:show",
                              "window:hide", "window:create", "webview:create_webview", "log:log"})
    EXPECT_FALSE(granted(command)) << command;
}

}  // namespace
}  // namespace veltrane::app
