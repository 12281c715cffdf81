/*
 * Tests PermissionTable, which maps each command to the window label patterns allowed to call it.
 * from_default_sets builds it from the named default sets plus extra commands granted to the given
 * windows, check returns an error naming the command and quoted label when refused, and
 * window_pattern_matches compares labels as globs with * and ?.
 */
#include <gtest/gtest.h>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

const std::vector<std::string> kAddedWindowCommands = {
    "shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
    "shell:window|start_dragging"};

PermissionTable page_table() {
  return PermissionTable::from_default_sets({"main"}, kAddedWindowCommands);
}

TEST(PermissionTable, DefaultSetsPlusTheFourWindowOperationsMake92Commands) {
  // 7+4+5+22+8+1+11+4+26 is 88; with the four added commands that makes 92.
  const std::pair<const char*, std::size_t> groups[] = {
      {"app", 7},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 26},
  };
  std::size_t total = 0;
  for (const auto& [group, count] : groups) {
    EXPECT_EQ(default_permission_set(group).size(), count) << group;
    total += count;
  }
  // There is no "log" set, so shell:log|log is refused below.
  EXPECT_TRUE(default_permission_set("log").empty());
  EXPECT_EQ(total + kAddedWindowCommands.size(), 92u);
  EXPECT_EQ(page_table().size(), 92u);
}

TEST(PermissionTable, WindowMainMayCallWhatIsGrantedAndNothingElse) {
  PermissionTable table = page_table();
  for (const char* granted :
       {"shell:window|close", "shell:window|minimize", "shell:window|toggle_maximize",
        "shell:window|start_dragging", "shell:window|is_maximized", "shell:app|version",
        "shell:event|listen", "shell:event|unlisten", "shell:window|internal_toggle_maximize",
        "shell:window|current_monitor"}) {
    EXPECT_TRUE(table.check(granted, "main")) << granted;
  }
  for (const char* refused :
       {"shell:window|set_title", "shell:window|maximize", "shell:window|unmaximize",
        "shell:window|set_size", "shell:window|set_position", "shell:window|set_always_on_top",
        "shell:window|show", "shell:window|hide", "shell:window|create", "shell:webview|create",
        "shell:log|log", "shell:window|CLOSE"}) {
    auto result = table.check(refused, "main");
    ASSERT_FALSE(result) << refused;
    EXPECT_NE(result.error().find(refused), std::string::npos) << result.error();
  }
}

TEST(PermissionTable, AWindowWithAnotherLabelMayCallNothing) {
  PermissionTable table = page_table();
  // "main" must match the whole label exactly: prefixes, suffixes, other case and empty all fail.
  for (const char* label : {"other", "main2", "Main", "", "mainx"}) {
    auto result = table.check("shell:window|close", label);
    ASSERT_FALSE(result) << label;
    EXPECT_NE(result.error().find("shell:window|close"), std::string::npos);
    EXPECT_NE(result.error().find("\"" + std::string(label) + "\""), std::string::npos);
  }
}

TEST(PermissionTable, GrantsMergeTheirWindowPatterns) {
  PermissionTable table;
  table.grant("shell:app|version", {"main"});
  // A second grant of one command adds its patterns to the same entry, so the size stays 1.
  table.grant("shell:app|version", {"settings-*", "main"});
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.check("shell:app|version", "main"));
  EXPECT_TRUE(table.check("shell:app|version", "settings-1"));
  EXPECT_FALSE(table.check("shell:app|version", "about"));
}

TEST(WindowPattern, MatchesLabelsAsAGlob) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "anything", true},
      {"*", "", true},
      {"main-*", "main-2", true},
      {"main-*", "main", false},
      {"m?in", "main", true},
      {"m?in", "mn", false},
      {"*-view", "a-b-view", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches) << c.pattern << " " << c.label;
  }
}

}  // namespace
}  // namespace veltrane::shell
