/*
 * These tests pin the product identity, the main window's settings, the table of granted shell
 * commands and the AppContext built from them. The expected count of 92 grants equals the sum of
 * the group sizes, 7+4+5+22+8+1+11+4+30. A change to any of these constants or grants shows up as
 * a failure here. The context test also checks that an empty asset table still yields the window
 * icon and a permission checker that refuses by window label and by command.
 */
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

// Every grant must begin with "shell:", be bound to the "main" window and be limited to local
// pages. A set the same size as the table proves there are no duplicate names.
TEST(PermissionTable, NinetyTwoDistinctGrantsAllForMainOnly) {
  auto table = permission_table();
  EXPECT_EQ(table.size(), 92u);
  std::set<std::string> names;
  for (const auto& grant : table) {
    names.insert(grant.command);
    EXPECT_EQ(grant.command.rfind("shell:", 0), 0u) << grant.command;
    EXPECT_EQ(grant.window_pattern, "main");
    EXPECT_TRUE(grant.local_page_only);
  }
  EXPECT_EQ(names.size(), table.size());

  // The groups are compared by index, so their order matters as well as their sizes.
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
  // Looks for an exact command name, by a linear search of the whole table.
  auto granted = [&](const std::string& command) {
    return std::any_of(table.begin(), table.end(),
                       [&](const auto& grant) { return grant.command == command; });
  };
  for (const char* command :
       {"shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
        "shell:window|start_dragging", "shell:window|is_maximized", "shell:app|version",
        "shell:event|listen"})
    EXPECT_TRUE(granted(command)) << command;
  // `toggle_maximize` is granted, yet `maximize` and `unmaximize` are not, so the page can only
  // toggle.
  for (const char* command :
       {"shell:window|maximize", "shell:window|unmaximize", "shell:window|set_title",
        "shell:window|set_size", "shell:window|set_always_on_top", "shell:window|show",
        "shell:window|hide", "shell:window|create", "shell:webview|create_webview",
        "shell:log|log"})
    EXPECT_FALSE(granted(command)) << command;
}

// Equal sizes plus every grant being found in `expected` makes the two sets match, because the
// names in the table are distinct.
TEST(PermissionTable, IsTheShellsDefaultSetsWithTheFourWindowOperations) {
  auto expected = shell::PermissionTable::from_default_sets(
      {"main"}, {"shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
                 "shell:window|start_dragging"});
  auto table = permission_table();
  EXPECT_EQ(expected.size(), table.size());
  for (const auto& grant : table) EXPECT_TRUE(expected.contains(grant.command)) << grant.command;
}

TEST(AppContext, CarriesIdentityWindowIconAndPermissions) {
  // An empty AssetTable is enough for the context to carry an icon.
  auto context = build_app_context(shell::AssetTable{});
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "Veltrane Portable");
  EXPECT_EQ(context->identity.version, "1.0.0");
  EXPECT_EQ(context->identity.identifier, "com.veltrane.portable");
  EXPECT_EQ(context->package.authors, "Veltrane");
  EXPECT_EQ(context->package.package_name, "app");
  ASSERT_EQ(context->windows.size(), 1u);
  const auto& w = context->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Veltrane Setup");
  EXPECT_EQ(w.size.width, 1600);
  EXPECT_EQ(w.size.height, 1180);
  ASSERT_TRUE(w.min_size);
  EXPECT_EQ(w.min_size->width, 1160);
  EXPECT_EQ(w.min_size->height, 900);
  EXPECT_FALSE(w.max_size);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.skip_taskbar);
  ASSERT_TRUE(context->window_icon);
  EXPECT_EQ(context->window_icon->width, 32u);
  EXPECT_EQ(context->window_icon->height, 32u);
  // A 32 by 32 icon at four bytes per pixel gives 32*32*4 = 4096 bytes.
  EXPECT_EQ(context->window_icon->rgba.size(), 4096u);

  EXPECT_EQ(context->permissions.size(), 92u);
  EXPECT_TRUE(context->permissions.check("shell:window|close", "main"));
  // A granted command is still refused on a window with any other label.
  EXPECT_FALSE(context->permissions.check("shell:window|close", "other"));
  auto refused = context->permissions.check("shell:window|set_title", "main");
  ASSERT_FALSE(refused);
  // The refusal's error text names the command it refused.
  EXPECT_NE(refused.error().find("shell:window|set_title"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::app
