/*
 * Tests how command-line options become saved settings overrides and window requests. The fixture
 * points APPDATA into a temporary folder, so the settings file is expected at
 * veltrane/settings.json inside it and each test starts without one. save_settings_overrides
 * returns nothing when no settings option is given, and otherwise whether the write succeeded.
 * apply_settings_overrides changes only the fields that were given. window_requests turns the
 * size, maximise and always-on-top options into a list of requests.
 */
#include "app/setup_hook.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings/settings_file.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::app {
namespace {

using veltrane::testing::EnvGuard;
using veltrane::testing::read_all;
using veltrane::testing::TempDir;

class SettingsOverrides : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("APPDATA", dir.str());
    env.set("XDG_DATA_HOME", (dir / "data").string());
  }
  // The location the settings code is expected to use under the APPDATA set above.
  std::filesystem::path settings_file() const { return dir / "veltrane" / "settings.json"; }
  static LaunchSetupOptions options(std::vector<std::string> args) {
    return setup_options_from(parse_command_line(args));
  }

  TempDir dir;
  EnvGuard env;
};

// Window options are not settings: nothing is saved and no file is created.
TEST_F(SettingsOverrides, NoOptionsAndWindowOptionsAloneTouchNothing) {
  for (const auto& args : {std::vector<std::string>{},
                           {"--window-width", "1000", "--start-maximized", "--always-on-top"}}) {
    EXPECT_FALSE(save_settings_overrides(options(args)).has_value());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
  }
}

TEST_F(SettingsOverrides, ThemeIsSavedAndStaysForLaterStarts) {
  auto saved = save_settings_overrides(options({"--theme", "dark"}));
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(*saved) << saved->error();
  EXPECT_EQ(read_settings_file().theme, "dark");
  // A later start without options saves nothing and the theme is still dark.
  std::string bytes = read_all(settings_file());
  // Comparing the bytes shows that an empty set of options leaves the saved file untouched.
  EXPECT_FALSE(save_settings_overrides(options({})).has_value());
  EXPECT_EQ(read_all(settings_file()), bytes);
  EXPECT_EQ(read_settings_file().theme, "dark");
}

// Overrides are applied over what the file already holds: the channel is lowercased, --no-forge
// clears installForge, and every other field keeps its saved value.
TEST_F(SettingsOverrides, OnlyTheGivenFieldsChange) {
  InstallerSettings before = read_settings_file();
  before.modpackUrl = "https://h/custom.zip";
  before.language = "ro";
  ASSERT_TRUE(write_settings_file(before));

  ASSERT_TRUE(*save_settings_overrides(options({"--archive-channel", "BETA"})));
  InstallerSettings expected = before;
  expected.archiveChannel = "beta";
  EXPECT_EQ(read_settings_file(), expected);

  ASSERT_TRUE(*save_settings_overrides(options({"--no-forge"})));
  expected.installForge = false;
  EXPECT_EQ(read_settings_file(), expected);
}

// Values are normalised on the way in: the folder is trimmed and the theme is lowercased.
TEST_F(SettingsOverrides, EveryOverrideReachesItsField) {
  auto o =
      options({"--minecraft-dir", " /games/mc ", "--archive-url", "https://h/a.zip",
               "--version-url", "https://h/v.txt", "--local-archive", "/tmp/p.zip", "--language",
               "pt", "--theme", "Light", "--install-forge", "--archive-channel", "release"});
  InstallerSettings s = apply_settings_overrides(InstallerSettings{}, o);
  EXPECT_EQ(s.minecraftDir, "/games/mc");
  EXPECT_EQ(s.modpackUrl, "https://h/a.zip");
  EXPECT_EQ(s.remoteVersionUrl, "https://h/v.txt");
  EXPECT_EQ(s.localArchivePath, "/tmp/p.zip");
  EXPECT_EQ(s.language, "pt");
  EXPECT_EQ(s.theme, "light");
  EXPECT_TRUE(s.installForge);
  EXPECT_EQ(s.archiveChannel, "release");
}

TEST_F(SettingsOverrides, AFailedSaveIsReportedToTheCallerOnly) {
  // A plain file where the settings folder should be makes the save fail.
  dir.write("veltrane", "not a folder");
  auto saved = save_settings_overrides(options({"--theme", "dark"}));
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(*saved);
  // The failure comes back inside the result, and the file in the way is left as it was.
  EXPECT_EQ(read_all(dir / "veltrane"), "not a folder");
}

// An explicit width or height replaces only its own side of the initial size. Maximising replaces
// the size request altogether, and always-on-top is added after whichever came first.
TEST(WindowRequests, SizeMaximiseAndAlwaysOnTop) {
  const WindowSize initial{1690, 972};
  int initial_calls = 0;
  auto initial_size = [&] {
    ++initial_calls;
    return initial;
  };
  auto requests_for = [&](std::vector<std::string> args) {
    return window_requests(setup_options_from(parse_command_line(args)), initial_size);
  };
  using R = std::vector<WindowRequest>;

  EXPECT_EQ(requests_for({}), (R{SetSizeRequest{initial}}));
  EXPECT_EQ(requests_for({"--window-width", "1000"}), (R{SetSizeRequest{{1000, 972}}}));
  EXPECT_EQ(requests_for({"--window-height", "800", "--window-width", "900"}),
            (R{SetSizeRequest{{900, 800}}}));
  EXPECT_EQ(requests_for({"--always-on-top"}), (R{SetSizeRequest{initial}, AlwaysOnTopRequest{}}));
  // The counter is reset so that it covers only the maximised cases, where the initial size is
  // never asked for.
  initial_calls = 0;
  EXPECT_EQ(requests_for({"--start-maximized", "--window-width", "900", "--window-height", "800"}),
            (R{MaximizeRequest{}}));
  EXPECT_EQ(requests_for({"--always-on-top", "--start-maximized"}),
            (R{MaximizeRequest{}, AlwaysOnTopRequest{}}));
  EXPECT_EQ(initial_calls, 0);
}

}  // namespace
}  // namespace veltrane::app
