#include "core/installer/utils/settings_defaults.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "support/env_guard.hpp"
#include "support/settings_printer.hpp"

namespace veltrane {
namespace {

using veltrane::testing::EnvGuard;

TEST(SettingsLocations, AppdataFirstThenTheHomeFolder) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  env.set("APPDATA", "/roaming");
  EXPECT_EQ(settings_path(), "/roaming/veltrane/settings.json");
  EXPECT_EQ(sibling_settings_path(), "/roaming/zuravizovoredu/settings.json");
  EXPECT_EQ(default_minecraft_dir(), "/roaming/.minecraft");

  for (const char* appdata : {"(unset)", "/roaming\xFF", ""}) {  // bad Unicode or empty: unset
    if (std::string(appdata) == "(unset)")
      env.unset("APPDATA");
    else
      env.set("APPDATA", appdata);
    EXPECT_EQ(settings_path(), "/home/u/.config/veltrane/settings.json");
    EXPECT_EQ(sibling_settings_path(), "/home/u/.config/zuravizovoredu/settings.json");
    EXPECT_EQ(default_minecraft_dir(), "/home/u/.minecraft");
  }
  env.set("HOME", "/home/\xFF");
  EXPECT_EQ(default_minecraft_dir(), "/home/\xEF\xBF\xBD/.minecraft");
}

TEST(SettingsLocations, ReleaseLinksPointAtTheContentServer) {
  EXPECT_EQ(RELEASE_VERSION_URL, "https://" VELTRANE_CONTENT_SERVER_HOST
                                 "/storage/veltrane/archives/release/version.txt");
  EXPECT_EQ(RELEASE_ARCHIVE_URL, "https://" VELTRANE_CONTENT_SERVER_HOST
                                 "/storage/veltrane/archives/release/VeltraneFiles.zip");
}

TEST(Channel, BetaOnlyForTheTrimmedFourLettersInAnyCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"beta", "beta"},
                        {"BETA", "beta"},
                        {" Beta\t", "beta"},
                        {"\xE3\x80\x80"
                         "beta",
                         "beta"},
                        {"release", "release"},
                        {"", "release"},
                        {"betas", "release"},
                        {"b eta", "release"},
                        {"\xCE\xB2"
                         "eta",
                         "release"}};
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_channel(c.in), c.out) << c.in;
    bool beta = std::string(c.out) == "beta";
    EXPECT_EQ(default_version_url(c.in), beta ? "" : RELEASE_VERSION_URL);
    EXPECT_EQ(default_modpack_url(c.in), beta ? "" : RELEASE_ARCHIVE_URL);
  }
  EXPECT_TRUE(is_exact_beta("bEtA"));
  EXPECT_FALSE(is_exact_beta(" beta"));
}

TEST(LegacyLinks, HostOrArchiveNameInAnyCase) {
  const std::string host = VELTRANE_LEGACY_FILE_HOST;
  std::string upper_host = host;
  for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(is_legacy_archive_url("https://" + host + "/d/abc"));
  EXPECT_TRUE(is_legacy_archive_url("  HTTPS://" + upper_host + "/d/abc  "));
  EXPECT_TRUE(is_legacy_archive_url("https://mirror.example/VeltarneFiles.ZIP"));
  EXPECT_FALSE(is_legacy_archive_url(RELEASE_ARCHIVE_URL));  // "Veltrane", not "Veltarne"
  EXPECT_FALSE(is_legacy_archive_url(""));
}

TEST(NormaliseSettings, FloorsAndBlankDefaultsOnly) {
  EnvGuard env;
  env.set("APPDATA", "/roaming");
  InstallerSettings in;
  in.archiveChannel = " BETA ";
  in.downloadTimeoutSec = 0;
  in.connectTimeoutSec = -7;
  in.stepDelayMs = -1;
  in.ioThrottleMs = -2147483647 - 1;
  in.forgeInstallerName = "\t";
  in.minecraftDir = "\xC2\xA0";
  in.theme = "";
  in.language = " ";
  in.modpackUrl = "  keep me  ";
  in.javaPath = " /opt/java ";

  InstallerSettings out = normalise_settings(in);
  EXPECT_EQ(out.archiveChannel, "beta");
  EXPECT_EQ(out.downloadTimeoutSec, 300);
  EXPECT_EQ(out.connectTimeoutSec, 30);
  EXPECT_EQ(out.stepDelayMs, 0);
  EXPECT_EQ(out.ioThrottleMs, 0);
  EXPECT_EQ(out.forgeInstallerName, "forge-installer.jar");
  EXPECT_EQ(out.minecraftDir, "/roaming/.minecraft");
  EXPECT_EQ(out.theme, "auto");
  EXPECT_EQ(out.language, "en");
  EXPECT_EQ(out.modpackUrl, "  keep me  ");
  EXPECT_EQ(out.javaPath, " /opt/java ");

  InstallerSettings kept;
  kept.minecraftDir = " /games/mc ";
  kept.downloadTimeoutSec = 1;
  kept.connectTimeoutSec = 1;
  kept.stepDelayMs = 0;
  kept.theme = " dark ";
  EXPECT_EQ(normalise_settings(kept), kept);
}

TEST(NormaliseSettings, DefaultsRecordUsesTheReleaseLinksAndGameFolder) {
  EnvGuard env;
  env.set("APPDATA", "/roaming");
  InstallerSettings d = default_settings();
  EXPECT_EQ(d.minecraftDir, "/roaming/.minecraft");
  EXPECT_EQ(d.remoteVersionUrl, RELEASE_VERSION_URL);
  EXPECT_EQ(d.modpackUrl, RELEASE_ARCHIVE_URL);
  EXPECT_EQ(d.archiveChannel, "release");
  EXPECT_EQ(d.forgeInstallerName, "forge-installer.jar");
  EXPECT_TRUE(d.installForge);
  EXPECT_TRUE(d.verifyTls);
  EXPECT_FALSE(d.prefer7z);
  EXPECT_FALSE(d.showForgeInstallerLogs);
  EXPECT_EQ(d.downloadTimeoutSec, 300);
  EXPECT_EQ(d.connectTimeoutSec, 30);
  EXPECT_EQ(d.stepDelayMs, 3000);
  EXPECT_EQ(d.ioThrottleMs, 0);
  EXPECT_EQ(d.theme, "auto");
  EXPECT_EQ(d.language, "en");
  EXPECT_EQ(normalise_settings(d), d);
}

}  // namespace
}  // namespace veltrane
