/*
 * Tests request preparation: normalising the settings of an install request, checking its paths
 * before a run, and scanning the environment. The ValidatePaths fixture points PATH at a folder
 * that holds nothing, so Java is never found on the search path. Each validation case changes a
 * copy of one base settings value and compares the error and warning lists in order. The
 * environment scan tests redirect APPDATA and XDG_DATA_HOME into a temporary folder, which puts
 * the settings path, the game folder and the version file under the test's control.
 */
#include "core/installer/runner/request_preparation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/installer/utils/settings_defaults.hpp"
#include "core/settings/settings_file.hpp"
#include "support/env_guard.hpp"
#include "support/settings_printer.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::EnvGuard;
using veltrane::testing::TempDir;
using veltrane::testing::write_script;

TEST(NormaliseRequestSettings, FixesOnlyTheChannelAndTheBlankReleaseLinks) {
  // A link on the legacy file host, used to show that such links are kept as they are.
  const std::string legacy = "https://" VELTRANE_LEGACY_FILE_HOST "/d/1";
  struct Case {
    const char* channel;
    std::string version_url, modpack_url;
    const char* out_channel;
    std::string out_version_url, out_modpack_url;
  };
  // Channels are lower-cased. Anything other than beta or release becomes release, and the channel
  // is not trimmed first, so " beta" also becomes release. Only on the release channel are blank
  // links replaced by the release defaults, and whitespace-only counts as blank. Beta keeps its
  // blanks, and any non-blank link is kept, including " v " and the legacy link.
  const Case cases[] = {
      {"BETA", "", "", "beta", "", ""},
      {"beta", " ", "", "beta", " ", ""},
      {"release", "", "", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {"release", "\t", "\xE3\x80\x80", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {"Release", "", legacy, "release", RELEASE_VERSION_URL, legacy},  // no legacy migration
      {" beta", "", "", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},  // not trimmed
      {"anything", " v ", " m ", "release", " v ", " m "},
  };
  for (const auto& c : cases) {
    InstallerSettings in;
    in.archiveChannel = c.channel;
    in.remoteVersionUrl = c.version_url;
    in.modpackUrl = c.modpack_url;
    InstallerSettings out = normalise_request_settings(in);
    EXPECT_EQ(out.archiveChannel, c.out_channel) << c.channel;
    EXPECT_EQ(out.remoteVersionUrl, c.out_version_url) << c.channel;
    EXPECT_EQ(out.modpackUrl, c.out_modpack_url) << c.channel;
  }

  // The channel and the two release links are the only fields changed; the odd values below pass
  // through as they are.
  InstallerSettings odd;
  odd.minecraftDir = " ";
  odd.downloadTimeoutSec = 0;
  odd.stepDelayMs = -1;
  odd.theme = "";
  odd.modpackUrls = {"", legacy};
  InstallerSettings out = normalise_request_settings(odd);
  // The expected value is the input with only its two blank links filled in.
  odd.remoteVersionUrl = RELEASE_VERSION_URL;
  odd.modpackUrl = RELEASE_ARCHIVE_URL;
  EXPECT_EQ(out, odd);  // no floors, no blank defaults, lists untouched
}

class ValidatePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vendor_);
    // PATH lists only a folder that is never created, so the Java warning depends on the settings
    // and the vendor folder alone.
    env_.set("PATH", (tmp_ / "empty-path").string());
    s_.minecraftDir = (tmp_ / "game").string();
    s_.modpackUrl = "https://mirror.example/p.zip";
    s_.installForge = false;
  }
  // Passes the fixture's vendor folder, so the Java search sees only what a test writes there.
  PathValidation validate() const { return validate_settings_paths_with_vendor_dir(s_, vendor_); }

  TempDir tmp_;
  EnvGuard env_;
  fs::path vendor_ = tmp_ / "vendor";
  InstallerSettings s_;
};

TEST_F(ValidatePaths, MissingGameFolderIsCreated) {
  s_.minecraftDir = (tmp_ / "new" / "game").string();
  PathValidation v = validate();
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.errors.empty());
  EXPECT_TRUE(v.warnings.empty());
  // Validation creates a missing game folder, parents included, and reports nothing.
  EXPECT_TRUE(fs::is_directory(tmp_ / "new" / "game"));

  s_.minecraftDir = tmp_.write("a-file", "x").string();  // an existing file counts as fine
  EXPECT_TRUE(validate().ok);
}

TEST_F(ValidatePaths, ErrorsAndWarningsInCheckOrder) {
  const std::string archive = tmp_.write("pack.zip", "PK").string();
  const std::string blocker = tmp_.write("blocker", "x").string();
  const char* kRequired = "Minecraft directory is required.";
  const char* kCannotCreate = "Minecraft directory cannot be created.";
  const char* kNoArchive = "Selected local archive file does not exist.";
  const char* kNoSource = "Either a Modpack URL or Local Archive path is required.";
  const char* kNo7z = "Configured 7-Zip path does not exist; fallback extraction will be used.";
  const char* kNoJava =
      "Java was not detected yet. Installer will try bundled Java installer if present.";
  struct Case {
    const char* what;
    std::function<void(InstallerSettings&)> change;
    std::vector<std::string> errors, warnings;
  };
  // Errors come in a fixed order: game folder required, game folder cannot be created, archive
  // missing, no source. The 7-Zip warning comes before the Java warning, and the Java warning
  // appears only when installForge is set.
  const Case cases[] = {
      {"all fine", [](InstallerSettings&) {}, {}, {}},
      {"blank game folder", [](InstallerSettings& s) { s.minecraftDir = " \t"; }, {kRequired}, {}},
      {"game folder under a file",
       [&](InstallerSettings& s) { s.minecraftDir = blocker + "/game"; },
       {kCannotCreate},
       {}},
      {"archive is a folder",
       [&](InstallerSettings& s) { s.localArchivePath = tmp_.str(); },
       {kNoArchive},
       {}},
      {"archive tested exactly as given",
       [&](InstallerSettings& s) { s.localArchivePath = archive + " "; },
       {kNoArchive},
       {}},
      {"archive without a link",
       [&](InstallerSettings& s) {
         s.localArchivePath = archive;
         s.modpackUrl = "";
       },
       {},
       {}},
      {"no source, lists do not count",
       [](InstallerSettings& s) {
         // A blank archive path and a blank link give no source; the modpackUrls list is not
         // consulted.
         s.localArchivePath = " ";
         s.modpackUrl = "\xC2\xA0";
         s.modpackUrls = {"https://mirror.example/p.zip"};
       },
       {kNoSource},
       {}},
      {"errors 1 and 3",
       [](InstallerSettings& s) {
         s.minecraftDir = "";
         // The archive path is not blank, so no-source is not reported even though the file is
         // missing.
         s.localArchivePath = "/no/such/pack.zip";
       },
       {kRequired, kNoArchive},
       {}},
      {"errors 1 and 4",
       [](InstallerSettings& s) {
         s.minecraftDir = "";
         s.modpackUrl = "";
       },
       {kRequired, kNoSource},
       {}},
      {"7-Zip missing", [](InstallerSettings& s) { s.sevenZipPath = "/no/7z"; }, {}, {kNo7z}},
      {"7-Zip is a folder",
       [&](InstallerSettings& s) { s.sevenZipPath = tmp_.str(); },
       {},
       {kNo7z}},
      {"7-Zip present", [&](InstallerSettings& s) { s.sevenZipPath = archive; }, {}, {}},
      {"no Java but Forge not wanted",
       [](InstallerSettings& s) { s.javaPath = "/no/java"; },
       {},
       {}},
      {"no Java with Forge, both warnings",
       [](InstallerSettings& s) {
         s.installForge = true;
         // The leading space makes the configured 7-Zip path miss, so both warnings appear, in
         // order.
         s.sevenZipPath = " /no/7z";
       },
       {},
       {kNo7z, kNoJava}},
      {"configured Java with Forge",
       [&](InstallerSettings& s) {
         s.installForge = true;
         s.javaPath = archive;
       },
       {},
       {}},
  };
  const InstallerSettings base = s_;
  for (const auto& c : cases) {
    // Each case starts again from the fixture's settings, so changes never carry over from one
    // case to the next.
    s_ = base;
    c.change(s_);
    PathValidation v = validate();
    EXPECT_EQ(v.errors, c.errors) << c.what;
    EXPECT_EQ(v.warnings, c.warnings) << c.what;
    EXPECT_EQ(v.ok, c.errors.empty()) << c.what;
  }
  // Checked relative to the working directory, where a blank game folder would have been created.
  EXPECT_FALSE(fs::exists(" \t"));  // a blank game folder is never created

  // Java found on the search path or in the vendor folder silences the warning.
  s_ = base;
  s_.installForge = true;
  // A java file under a jdk folder inside the vendor folder counts as found.
  write_script(vendor_ / "jdk-21" / "bin" / "java", "exit 0\n");
  EXPECT_TRUE(validate().warnings.empty());
}

class EnvironmentScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("APPDATA", (tmp_ / "appdata").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
  }
  TempDir tmp_;
  EnvGuard env_;
};

TEST_F(EnvironmentScanTest, WithoutASettingsFile) {
  EnvironmentScan scan = build_environment_scan();
  EXPECT_EQ(scan.defaultMinecraftDir, (tmp_ / "appdata/.minecraft").string());
  EXPECT_EQ(scan.configPath, (tmp_ / "appdata/veltrane/settings.json").string());
  EXPECT_FALSE(scan.hasSettingsFile);
  // Without a settings file, the scan reports whatever reading the settings file yields, and an
  // absent version file reads as the word none.
  EXPECT_EQ(scan.settings, read_settings_file());
  EXPECT_EQ(scan.localVersion, "none");
  EXPECT_FALSE(scan.hasProgressFile);
  EXPECT_FALSE(fs::exists(tmp_ / "appdata"));  // the scan writes and creates nothing
}

TEST_F(EnvironmentScanTest, ReportsTheLoadedSettingsGameFolder) {
  const fs::path game = tmp_ / "game";
  const auto java = tmp_.write("jdk/bin/java", "");
  InstallerSettings s = default_settings();
  s.minecraftDir = game.string();
  s.javaPath = java.string();
  s.archiveChannel = "beta";
  ASSERT_TRUE(write_settings_file(s));
  tmp_.write("game/veltraneversion.qvtx", "BETA-1.2\n");
  tmp_.mkdir("game/veltrane_progress.json");  // existing as anything counts

  EnvironmentScan scan = build_environment_scan();
  EXPECT_TRUE(scan.hasSettingsFile);
  // The scan reports the loaded settings in their normalised form.
  EXPECT_EQ(scan.settings, normalise_settings(s));
  // The version is reported without its trailing newline.
  EXPECT_EQ(scan.localVersion, "BETA-1.2");  // as stored, not the display form
  // javaDetected reports the configured java path, which exists here.
  EXPECT_EQ(scan.javaDetected, java.string());
  EXPECT_TRUE(scan.hasProgressFile);

  // A settings path that is a folder is no settings file.
  fs::remove(tmp_ / "appdata/veltrane/settings.json");
  fs::create_directories(tmp_ / "appdata/veltrane/settings.json");
  EXPECT_FALSE(build_environment_scan().hasSettingsFile);
}

}  // namespace
}  // namespace veltrane
