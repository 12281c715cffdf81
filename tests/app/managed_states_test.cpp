/*
 * Tests that the launch options come from the parsed command line, with the action lowercased and
 * auto-run false unless given, and that a fresh InstallerState has neither its cancel flag nor its
 * running flag set.
 */
#include "app/managed_states.hpp"

#include <gtest/gtest.h>

namespace veltrane::app {
namespace {

TEST(LaunchOptions, CopyTheCommandLinesActionAndAutoRun) {
  struct Case {
    std::vector<std::string> args;
    LaunchOptionsReply expected;
  };
  const Case cases[] = {
      {{}, {std::nullopt, false}},
      {{"--auto-run"}, {std::nullopt, true}},
      {{"--action", "Uninstall", "--auto-run"}, {"uninstall", true}},
      {{"--action", "install"}, {"install", false}},
  };
  for (const auto& c : cases) {
    const LaunchRuntimeState state = launch_runtime_state_from(parse_command_line(c.args));
    EXPECT_EQ(get_launch_options(state), c.expected);
    // Asking twice gives the same reply, so reading the options does not use them up.
    EXPECT_EQ(get_launch_options(state), get_launch_options(state));
  }
}

TEST(InstallerStateDefaults, NoFlagAndNotRunning) {
  InstallerState state;
  EXPECT_FALSE(*state.cancel_flag.lock());
  EXPECT_FALSE(*state.operation_running.lock());
}

}  // namespace
}  // namespace veltrane::app
