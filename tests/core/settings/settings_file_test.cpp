/*
 * Tests how installer settings are read from and written to a JSON file. It covers which path is
 * used, and how the file in the sibling folder stands in while the own file cannot be read. It
 * checks how each key of a wrong kind, blank text or out-of-range number falls back to its
 * default, how channel and link values migrate, and the exact bytes, password protection and
 * failure behaviour of a write. The SettingsFile fixture points APPDATA, HOME and XDG_DATA_HOME
 * into a fresh temporary folder, so the settings, fallback and key paths all resolve inside it.
 * Tests place raw bytes at the own or sibling path and call read_settings_file or
 * write_settings_file.
 */
#include "core/settings/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "core/installer/utils/settings_defaults.hpp"
#include "support/env_guard.hpp"
#include "support/settings_printer.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using veltrane::testing::EnvGuard;
using veltrane::testing::read_all;
using veltrane::testing::TempDir;

class SettingsFile : public ::testing::Test {
 protected:
  // A test may later unset or repoint one of these variables. HOME matters once APPDATA is unset,
  // and XDG_DATA_HOME decides where the password key is kept.
  void SetUp() override {
    env_.set("APPDATA", (tmp_ / "appdata").string());
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string());
  }
  // The path the reader tries first, derived from APPDATA; sibling() is the path read instead
  // while this one cannot be read.
  fs::path own() const { return tmp_ / "appdata/veltrane/settings.json"; }
  fs::path sibling() const { return tmp_ / "appdata/zuravizovoredu/settings.json"; }
  // Writes raw bytes, so a test can place text that is neither valid UTF-8 nor valid JSON.
  void write_own(std::string_view bytes) const {
    tmp_.write("appdata/veltrane/settings.json", bytes);
  }
  void write_sibling(std::string_view bytes) const {
    tmp_.write("appdata/zuravizovoredu/settings.json", bytes);
  }
  // Reads an own file holding exactly `text`.
  InstallerSettings read_own(std::string_view text) const {
    write_own(text);
    return read_settings_file();
  }
  // The default minecraftDir while APPDATA is set: the .minecraft folder directly under it.
  std::string game_dir() const { return (tmp_ / "appdata/.minecraft").string(); }

  TempDir tmp_;
  EnvGuard env_;
};

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndCreatesNothing) {
  InstallerSettings s = read_settings_file();
  EXPECT_EQ(s, default_settings());
  EXPECT_EQ(s.minecraftDir, game_dir());
  EXPECT_EQ(s.remoteVersionUrl, RELEASE_VERSION_URL);
  EXPECT_EQ(s.modpackUrl, RELEASE_ARCHIVE_URL);
  // A read with no file returns the defaults and creates neither the settings folder nor the key
  // folder, so reading has no effect on disk.
  EXPECT_FALSE(fs::exists(tmp_ / "appdata"));
  EXPECT_FALSE(fs::exists(tmp_ / "data"));  // no protection key is made by reading
}

// Without APPDATA both paths move under HOME: the settings go under .config/veltrane and the
// default game folder becomes HOME/.minecraft.
TEST_F(SettingsFile, WithoutAppdataTheFileLivesUnderTheHomeFolder) {
  env_.unset("APPDATA");
  tmp_.write("home/.config/veltrane/settings.json", R"({"theme": "dark"})");
  EXPECT_EQ(read_settings_file().theme, "dark");
  EXPECT_EQ(read_settings_file().minecraftDir, (tmp_ / "home/.minecraft").string());
}

// Each case leaves the own path unreadable in a different way, and each must fall back to the
// sibling file rather than to the defaults. An own file that decodes but is not a JSON object
// gives the defaults instead, as the next test shows.
TEST_F(SettingsFile, SiblingFileIsReadWhileTheOwnFileCannotBe) {
  write_sibling(R"({"theme": "dark", "minecraft_dir": "/games/sibling"})");
  struct Case {
    const char* what;
    std::function<void()> make_own;
  };
  // The FIFO case has no writer at the other end, and an ordinary POSIX open for reading of such a
  // FIFO waits for one. The case passes only if the reader treats it as unreadable and moves on to
  // the sibling.
  const Case cases[] = {
      {"missing", [] {}},
      {"a folder", [&] { fs::create_directories(own()); }},
      {"not UTF-8", [&] { write_own("{\"theme\": \"\xFF\"}"); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(own().c_str(), 0600), 0); }},
      {"far too large",
       [&] {
         write_own("");
         // 64 << 30 bytes is 64 GiB. resize_file extends the empty file without writing data, so
         // the case costs little disk space while stating a huge size.
         fs::resize_file(own(), std::uintmax_t{64} << 30);  // sparse
       }},
  };
  for (const auto& c : cases) {
    // Clears whatever the previous case left (a folder needs remove_all) and recreates the parent,
    // because make_own for the missing case creates nothing.
    fs::remove_all(own());
    fs::create_directories(own().parent_path());
    c.make_own();
    InstallerSettings s = read_settings_file();
    EXPECT_EQ(s.theme, "dark") << c.what;
    EXPECT_EQ(s.minecraftDir, "/games/sibling") << c.what;
  }

  // The next save writes only the own file; from then on the sibling is not consulted.
  fs::remove_all(own());
  // Snapshot of the sibling bytes before the save, used to show that the write leaves that file
  // untouched.
  const std::string sibling_bytes = read_all(sibling());
  // With the own file gone, this read again comes from the sibling, so s carries the dark theme
  // and the sibling game folder into the save.
  InstallerSettings s = read_settings_file();
  s.language = "de";
  ASSERT_TRUE(write_settings_file(s));
  EXPECT_EQ(read_all(sibling()), sibling_bytes);
  // The own file now exists and decodes, so this changed sibling is ignored: both the copied theme
  // and the new language come from the own file.
  write_sibling(R"({"theme": "light"})");
  EXPECT_EQ(read_settings_file().theme, "dark");
  EXPECT_EQ(read_settings_file().language, "de");
}

// An own file that exists and is valid UTF-8 but does not hold exactly one JSON object yields the
// defaults, and the sibling's dark theme must not leak in.
TEST_F(SettingsFile, OwnFileThatIsNotAJsonObjectGivesTheDefaultsNotTheSibling) {
  write_sibling(R"({"theme": "dark"})");
  // 200000 opening brackets are never closed; the reader has to reject this deep nesting without
  // crashing and still return the defaults.
  const std::string huge_nesting = "{\"theme\": \"dark\", \"x\": " + std::string(200000, '[');
  // Each text breaks a strict JSON rule: empty or blank input, a value that is not an object, a
  // leading byte-order mark, anything after the object, a trailing comma, a comment, or an escape
  // that forms no valid code point.
  const char* cases[] = {"",
                         "   ",
                         "not json",
                         "[{\"theme\": \"dark\"}]",
                         "null",
                         "\"dark\"",
                         "\xEF\xBB\xBF{\"theme\": \"dark\"}",  // byte-order mark
                         "{\"theme\": \"dark\"} trailing",
                         "{\"theme\": \"dark\"}{}",
                         "{\"theme\": \"dark\",}",
                         "{\"theme\": \"dark\" /* comment */}",
                         "{\"theme\": \"\\ud800\"}"};  // lone surrogate escape
  for (const char* text : cases) EXPECT_EQ(read_own(text), default_settings()) << text;
  EXPECT_EQ(read_own(huge_nesting), default_settings());
  // White space around the object, including CR LF and a tab, is allowed, and the object is kept.
  EXPECT_EQ(read_own("\n{\"theme\": \"dark\"}\r\n\t ").theme, "dark");
}

// Feeds 300 inputs to the reader and checks invariants that must hold whatever the bytes: a
// non-empty game folder, a positive download timeout and a channel that is one of the two known
// ones.
TEST_F(SettingsFile, RandomBytesNeverCrashTheReader) {
  // A fixed seed feeds the same bytes on every run, so a failure can be replayed.
  std::mt19937 rng(20250301);
  const std::string valid = R"({"archive_channel": "beta", "download_timeout": 12,
    "modpack_urls": ["a", 1, ""], "archive_password": "protected:v1:AAAA", "theme": "dark"})";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Even rounds are pure noise of 0 to 511 bytes. Odd rounds overwrite three random positions of
    // valid, which can keep the text parseable and so reach the per-key readers.
    if (round % 2 == 0) {
      bytes.resize(rng() % 512);
      for (char& c : bytes) c = static_cast<char>(rng());
    } else {  // damage a valid file in a few places
      bytes = valid;
      for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    InstallerSettings s = read_own(bytes);
    EXPECT_FALSE(s.minecraftDir.empty());
    EXPECT_GT(s.downloadTimeoutSec, 0);
    EXPECT_TRUE(s.archiveChannel == "beta" || s.archiveChannel == "release");
  }
}

// Each row gives stored JSON and the channel and links expected after reading. The channel is
// matched without regard to letter case but is not trimmed, so BETA gives beta while " beta" falls
// back to release. In the release channel, a blank link, a link on the legacy host or one holding
// VeltarneFiles.zip in any case is replaced by the release link. In the beta channel, stored links
// are kept as they are, and missing ones read as empty.
TEST_F(SettingsFile, ChannelAndReleaseLinkMigration) {
  const std::string legacy_host = VELTRANE_LEGACY_FILE_HOST;
  struct Case {
    std::string json;
    std::string channel, version_url, modpack_url;
  };
  const std::string mine = "https://mirror.example/pack.zip";
  const Case cases[] = {
      {R"({})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"archive_channel": "BETA"})", "beta", "", ""},
      {R"({"archive_channel": " beta"})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"archive_channel": "beta "})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"archive_channel": 1})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"archive_channel": "beta", "modpack_url": ""})", "beta", "", ""},
      {R"({"archive_channel": "Beta", "modpack_url": "https://x/VeltarneFiles.zip"})", "beta", "",
       "https://x/VeltarneFiles.zip"},
      {R"({"modpack_url": ""})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"modpack_url": " \t"})", "release", RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"modpack_url": "https://)" + legacy_host + R"(/d/1"})", "release", RELEASE_VERSION_URL,
       RELEASE_ARCHIVE_URL},
      {R"({"modpack_url": "HTTPS://MIRROR.EXAMPLE/VELTARNEFILES.ZIP"})", "release",
       RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"remote_version_url": "https://)" + legacy_host + R"(/v.txt"})", "release",
       RELEASE_VERSION_URL, RELEASE_ARCHIVE_URL},
      {R"({"modpack_url": ")" + mine + R"(", "remote_version_url": " https://v.example/v "})",
       "release", " https://v.example/v ", mine},
  };
  for (const auto& c : cases) {
    InstallerSettings s = read_own(c.json);
    EXPECT_EQ(s.archiveChannel, c.channel) << c.json;
    EXPECT_EQ(s.remoteVersionUrl, c.version_url) << c.json;
    EXPECT_EQ(s.modpackUrl, c.modpack_url) << c.json;
  }
  // The lists are never migrated.
  InstallerSettings s = read_own(R"({"modpack_urls": ["https://)" + legacy_host +
                                 R"(/d/1", ""], "remote_version_urls": "x/veltarnefiles.zip"})");
  // The legacy link and the empty string stay in modpack_urls as stored. The single string in
  // remote_version_urls becomes a one-item list, unchanged by migration.
  EXPECT_EQ(s.modpackUrls, (std::vector<std::string>{"https://" + legacy_host + "/d/1", ""}));
  EXPECT_EQ(s.remoteVersionUrls, (std::vector<std::string>{"x/veltarnefiles.zip"}));
}

// A single string is trimmed and becomes a one-item list, or no item when it is blank. Inside an
// array, only strings are kept, untrimmed and including empty ones, while numbers, nulls and
// nested arrays are dropped. Any other kind, or a missing key, gives an empty list.
TEST(SettingsKeyReaders, ListsFromAnArrayOrOneString) {
  struct Case {
    const char* value;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"("  https://a.example/p.zip  ")", {"https://a.example/p.zip"}},
      {R"("   ")", {}},
      {R"("")", {}},
      {R"(["https://a", 5, "", " https://b ", null, ["c"]])", {"https://a", "", " https://b "}},
      {R"([])", {}},
      {R"(5)", {}},
      {R"(null)", {}},
      {R"({"a": "b"})", {}},
  };
  for (const auto& c : cases) {
    json o = {{"k", json::parse(c.value)}};
    EXPECT_EQ(read_string_list_key(o, "k"), c.expected) << c.value;
  }
  EXPECT_TRUE(read_string_list_key(json::object(), "k").empty());
  // read_string_key returns a string value exactly as stored, and the given default for any other
  // kind or for a missing key.
  json o = {{"s", " keep "}, {"n", 1}, {"b", false}};
  EXPECT_EQ(read_string_key(o, "s", "d"), " keep ");
  EXPECT_EQ(read_string_key(o, "n", "d"), "d");
  EXPECT_EQ(read_string_key(o, "b", "d"), "d");
  EXPECT_EQ(read_string_key(o, "missing", "d"), "d");
}

// Integer values are cut to their low 32 bits as a signed number, then each field's floor applies.
// A timeout of zero or below takes its default (300 for download, 30 for connect), while a
// negative step delay or throttle becomes 0. Fractions, numbers written with a point or an
// exponent, strings, null, booleans and arrays give the default even when their value is whole.
TEST_F(SettingsFile, IntegersKeepTheirLow32BitsAndOtherKindsGiveTheDefault) {
  struct Case {
    const char* key;
    const char* value;
    std::int32_t expected;  // after the floors of the normalisation
  };
  // For 4294967356 the low 32 bits are 60, which is kept. For 9223372036854775807 they are all
  // ones, that is -1, so the floor gives 300. 18446744073709551677 exceeds 64 unsigned bits and
  // gives 300, not its low bits 61, so it is not taken as an integer at all.
  const Case cases[] = {
      {"download_timeout", "60", 60},
      {"download_timeout", "1.5", 300},
      {"download_timeout", "100.0", 300},
      {"download_timeout", "1e2", 300},
      {"download_timeout", "\"60\"", 300},
      {"download_timeout", "null", 300},
      {"download_timeout", "true", 300},
      {"download_timeout", "[60]", 300},
      {"download_timeout", "0", 300},
      {"download_timeout", "-5", 300},
      {"download_timeout", "4294967596", 300},            // 2^32 + 300
      {"download_timeout", "4294967356", 60},             // 2^32 + 60
      {"download_timeout", "-4294967236", 60},            // -2^32 + 60
      {"download_timeout", "9223372036854775807", 300},   // low bits -1
      {"download_timeout", "9223372036854775808", 300},   // beyond 64 signed bits
      {"download_timeout", "-9223372036854775808", 300},  // low bits 0
      {"download_timeout", "18446744073709551677", 300},
      {"connect_timeout", "0", 30},
      {"connect_timeout", "5", 5},
      {"connect_timeout", "2.0", 30},
      {"step_delay_ms", "-1", 0},
      {"step_delay_ms", "0", 0},
      {"step_delay_ms", "4294968796", 1500},  // 2^32 + 1500
      {"step_delay_ms", "2147483648", 0},     // reads as INT32_MIN
      {"step_delay_ms", "\"1\"", 3000},
      {"io_throttle_ms", "4294967295", 0},  // reads as -1
      {"io_throttle_ms", "25", 25},
  };
  // Builds a one-key object per case and picks the field by key name; any key other than the first
  // three maps to ioThrottleMs.
  for (const auto& c : cases) {
    InstallerSettings s = read_own(std::string("{\"") + c.key + "\": " + c.value + "}");
    std::int32_t got = std::string(c.key) == "download_timeout"  ? s.downloadTimeoutSec
                       : std::string(c.key) == "connect_timeout" ? s.connectTimeoutSec
                       : std::string(c.key) == "step_delay_ms"   ? s.stepDelayMs
                                                                 : s.ioThrottleMs;
    EXPECT_EQ(got, c.expected) << c.key << " = " << c.value;
  }
}

// Each key holding a value of the wrong JSON kind reads as its default, so the whole result equals
// default_settings(). This includes the string "false" for a boolean and a number for a text. The
// second object has every kind right plus an unknown key, which is ignored.
TEST_F(SettingsFile, BooleansAndTextsOfTheWrongKindGiveTheirDefaults) {
  InstallerSettings wrong = read_own(R"({
    "install_forge": "false", "verify_tls": 0, "prefer_7z": null,
    "show_forge_installer_logs": "yes", "theme": 5, "language": ["de"], "java_path": true,
    "http_proxy": {}, "forge_installer_name": 1, "archive_password": 7})");
  EXPECT_EQ(wrong, default_settings());

  InstallerSettings right = read_own(R"({
    "install_forge": false, "verify_tls": false, "prefer_7z": true,
    "show_forge_installer_logs": true, "theme": " dark ", "language": "de",
    "java_path": " /opt/java ", "http_proxy": "http://127.0.0.1:3128",
    "forge_installer_name": "Forge.JAR", "seven_zip_path": "/usr/bin/7z",
    "local_archive_path": "/tmp/p.zip", "https_proxy": "x", "unknown": 1})");
  EXPECT_FALSE(right.installForge);
  EXPECT_FALSE(right.verifyTls);
  EXPECT_TRUE(right.prefer7z);
  EXPECT_TRUE(right.showForgeInstallerLogs);
  EXPECT_EQ(right.theme, " dark ");  // kept texts are never trimmed
  EXPECT_EQ(right.language, "de");
  EXPECT_EQ(right.javaPath, " /opt/java ");
  EXPECT_EQ(right.httpProxy, "http://127.0.0.1:3128");
  EXPECT_EQ(right.httpsProxy, "x");
  EXPECT_EQ(right.forgeInstallerName, "Forge.JAR");
  EXPECT_EQ(right.sevenZipPath, "/usr/bin/7z");
  EXPECT_EQ(right.localArchivePath, "/tmp/p.zip");
}

// A text whose value is empty or only white space, Unicode spaces included, takes its default. Any
// other text is kept together with its surrounding spaces.
TEST_F(SettingsFile, BlankTextsGetTheirDefaultsAndOthersKeepTheirSpaces) {
  InstallerSettings blank = read_own(
      R"({"minecraft_dir": "   ", "theme": "", "language": "\u3000", "forge_installer_name": " "})");
  EXPECT_EQ(blank.minecraftDir, game_dir());
  EXPECT_EQ(blank.theme, "auto");
  EXPECT_EQ(blank.language, "en");
  EXPECT_EQ(blank.forgeInstallerName, "forge-installer.jar");
  EXPECT_EQ(read_own(R"({"minecraft_dir": " /games/mc "})").minecraftDir, " /games/mc ");
}

// Duplicate keys are not an error: the last occurrence wins and is judged on its own, so the
// invalid later channel gives release rather than the earlier beta.
TEST_F(SettingsFile, KeyGivenTwiceTakesTheLaterValue) {
  InstallerSettings s = read_own(
      R"({"theme": "dark", "archive_channel": "beta", "theme": "light", "archive_channel": "x"})");
  EXPECT_EQ(s.theme, "light");
  EXPECT_EQ(s.archiveChannel, "release");
}

// Pins the writer's exact format. Keys are in alphabetical order with a two-space indent, empty
// lists are written as [], an empty password stays an empty string, and there is no newline after
// the closing brace. The environment-dependent game folder and the release-link constants are
// spliced in.
TEST_F(SettingsFile, WritesTheDefaultsByteForByte) {
  ASSERT_TRUE(write_settings_file(default_settings()));
  const std::string expected =
      "{\n"
      "  \"archive_channel\": \"release\",\n"
      "  \"archive_password\": \"\",\n"
      "  \"connect_timeout\": 30,\n"
      "  \"download_timeout\": 300,\n"
      "  \"forge_installer_name\": \"forge-installer.jar\",\n"
      "  \"http_proxy\": \"\",\n"
      "  \"https_proxy\": \"\",\n"
      "  \"install_forge\": true,\n"
      "  \"io_throttle_ms\": 0,\n"
      "  \"java_path\": \"\",\n"
      "  \"language\": \"en\",\n"
      "  \"local_archive_path\": \"\",\n"
      "  \"minecraft_dir\": \"" +
      game_dir() +
      "\",\n"
      "  \"modpack_url\": \"" +
      RELEASE_ARCHIVE_URL +
      "\",\n"
      "  \"modpack_urls\": [],\n"
      "  \"prefer_7z\": false,\n"
      "  \"remote_version_url\": \"" +
      RELEASE_VERSION_URL +
      "\",\n"
      "  \"remote_version_urls\": [],\n"
      "  \"seven_zip_path\": \"\",\n"
      "  \"show_forge_installer_logs\": false,\n"
      "  \"step_delay_ms\": 3000,\n"
      "  \"theme\": \"auto\",\n"
      "  \"verify_tls\": true\n"
      "}";
  EXPECT_EQ(read_all(own()), expected);
}

// write_settings_file stores normalise_settings(s), not s itself. Here the channel " Beta " is
// stored as beta and a zero download timeout as 300, and reading the file back gives the same
// normalised value.
TEST_F(SettingsFile, WritesANormalisedCopyAndReadsItBack) {
  InstallerSettings s = default_settings();
  s.archiveChannel = " Beta ";
  s.downloadTimeoutSec = 0;
  s.stepDelayMs = -4;
  s.theme = " ";
  s.minecraftDir = " /games/\"quoted\"\\mc ";
  s.modpackUrls = {"https://a.example/p.zip", "", "\xC3\xA9t\xC3\xA9"};
  s.remoteVersionUrls = {"https://v.example/v.txt"};
  s.javaPath = "tab\there";
  s.installForge = false;
  ASSERT_TRUE(write_settings_file(s));

  const std::string text = read_all(own());
  EXPECT_NE(text.find("  \"archive_channel\": \"beta\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"download_timeout\": 300,\n"), std::string::npos);
  // A non-empty list is written one item per line at four spaces, and non-ASCII text is written as
  // its raw UTF-8 bytes rather than escaped.
  EXPECT_NE(text.find("  \"modpack_urls\": [\n    \"https://a.example/p.zip\",\n    \"\",\n"
                      "    \"\xC3\xA9t\xC3\xA9\"\n  ],\n"),
            std::string::npos);
  EXPECT_NE(text.back(), '\n');

  InstallerSettings back = read_settings_file();
  EXPECT_EQ(back, normalise_settings(s));
  // The quotes and backslash are escaped on write and restored on read, and the leading and
  // trailing spaces survive both steps.
  EXPECT_EQ(back.minecraftDir, " /games/\"quoted\"\\mc ");
}

TEST_F(SettingsFile, KeysBeyondTheKnownOnesDisappearAtTheNextWrite) {
  write_own(R"({"theme": "dark", "legacy_key": 1})");
  ASSERT_TRUE(write_settings_file(read_settings_file()));
  json written = json::parse(read_all(own()));
  // Only the 23 known keys are written, so a key the reader does not know is lost after one read
  // and write.
  EXPECT_EQ(written.size(), 23u);
  EXPECT_FALSE(written.contains("legacy_key"));
  EXPECT_EQ(written["theme"], "dark");
}

// The password is written only in protected form, marked by kProtectedPasswordPrefix, using a key
// created at XDG_DATA_HOME/veltrane/protection.key. It reads back as the exact original, the quote
// and non-ASCII bytes included.
TEST_F(SettingsFile, PasswordIsStoredProtectedAndReadBackUnchanged) {
  InstallerSettings s = default_settings();
  s.archivePassword = "s3cr\"et \xE2\x9C\x93";
  ASSERT_TRUE(write_settings_file(s));

  const std::string text = read_all(own());
  // No part of the clear text may appear anywhere in the file.
  EXPECT_EQ(text.find("s3cr"), std::string::npos);
  const std::string stored = json::parse(text)["archive_password"];
  EXPECT_TRUE(stored.starts_with(kProtectedPasswordPrefix));
  EXPECT_EQ(read_settings_file().archivePassword, s.archivePassword);

  struct stat st {};
  ASSERT_EQ(::stat((tmp_ / "data/veltrane/protection.key").c_str(), &st), 0);
  // Mode 0600: read and write for the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same file read by another account (another key, or none) gives an empty password only.
  env_.set("XDG_DATA_HOME", (tmp_ / "other").string());
  InstallerSettings elsewhere = read_settings_file();
  EXPECT_EQ(elsewhere.archivePassword, "");
  InstallerSettings expected = s;
  expected.archivePassword = "";
  EXPECT_EQ(elsewhere, expected);
}

// A stored value without the prefix is taken verbatim, spaces kept. One with the prefix that fails
// to decode or to unseal reads as an empty password rather than as its raw text.
TEST_F(SettingsFile, PasswordForms) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  const Case cases[] = {
      {"plain typed by hand", "plain typed by hand"},  // taken as stored
      {" spaced ", " spaced "},
      {"", ""},
      {std::string(kProtectedPasswordPrefix) + "not base64!", ""},
      {std::string(kProtectedPasswordPrefix) + "AAAA", ""},  // too short to be sealed
      {kProtectedPasswordPrefix, ""},
  };
  for (const auto& c : cases) {
    json o = {{"archive_password", c.stored}};
    EXPECT_EQ(read_own(o.dump()).archivePassword, c.expected) << c.stored;
  }
  // An empty password is written as an empty string, not as a protected value.
  ASSERT_TRUE(write_settings_file(default_settings()));
  EXPECT_EQ(json::parse(read_all(own()))["archive_password"], "");
}

// A write that fails part-way must leave the previous file readable and unchanged, and must not
// leave its temporary file behind.
TEST_F(SettingsFile, FailedWriteKeepsTheEarlierSettings) {
  InstallerSettings before = default_settings();
  before.theme = "dark";
  ASSERT_TRUE(write_settings_file(before));

  // Writes beyond a few bytes fail (as on a full disk) while the limit holds.
  InstallerSettings after = before;
  after.theme = "light";
  // Lowers the soft file-size limit to 64 bytes, well below the size of the 23-line settings file,
  // so the write fails part-way.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process; ignoring it makes
  // the write fail with an error instead. The limit and handler are restored right after the
  // write, so the later reads in this test run unlimited.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = write_settings_file(after);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(result);
  // The earlier file still reads as before, and the settings folder holds nothing but that file.
  EXPECT_EQ(read_settings_file(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(own().parent_path()), fs::directory_iterator()),
            1);  // no temporary file left behind
}

// Each failure returns an unexpected value whose error text is not empty.
TEST_F(SettingsFile, WriteFailuresReturnTheSystemsErrorText) {
  // The settings folder cannot be created: its parent is a regular file.
  tmp_.write("blocked", "a file");
  env_.set("APPDATA", (tmp_ / "blocked").string());
  auto result = write_settings_file(default_settings());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());

  // The settings file itself is a folder.
  env_.set("APPDATA", (tmp_ / "appdata").string());
  // A folder sitting at the settings file's own path makes writing that file fail.
  fs::create_directories(own());
  result = write_settings_file(default_settings());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());

  // The password cannot be protected: nothing is written, least of all the password in clear.
  fs::remove_all(own());
  // With XDG_DATA_HOME under a regular file, no key folder can be made, so protection fails. The
  // whole write is refused, and the clear password never reaches the file.
  env_.set("XDG_DATA_HOME", (tmp_ / "blocked").string());
  InstallerSettings s = default_settings();
  s.archivePassword = "secret";
  ASSERT_FALSE(write_settings_file(s));
  EXPECT_EQ(read_all(own()).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace veltrane
