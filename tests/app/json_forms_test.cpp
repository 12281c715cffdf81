/*
 * Tests the JSON forms for installer settings, install requests, actions and reply records.
 * write_installer_settings turns settings into compact text in field order.
 * parse_installer_settings reads them back from an object and parse_installer_settings_array from
 * an array, and read_installer_settings picks between the two by the value's kind.
 * parse_install_request reads the action and the nested settings and fills in defaults for its two
 * optional members. The record writers and compact_text share one string escaping. Every failed
 * read is expected to name the offending key in backticks, which FailsNaming checks.
 */
#include "app/json_forms.hpp"

#include <gtest/gtest.h>

namespace veltrane::app {
namespace {

// Fills every field with a value that is easy to lose on the way out and back: padded and empty
// strings, an empty list, a list holding an empty string, negative numbers and both int32 bounds.
// A writer or reader that trims, drops or clamps anything then gives back a different record.
InstallerSettings sample_settings() {
  InstallerSettings s;
  s.minecraftDir = "/games/.minecraft";
  s.remoteVersionUrl = "https://h/v.txt";
  s.modpackUrl = "https://h/p.zip";
  s.archiveChannel = "beta";
  s.forgeInstallerName = "forge.jar";
  s.installForge = false;
  s.javaPath = "/usr/bin/java";
  s.archivePassword = "s3cret";
  s.prefer7z = true;
  s.sevenZipPath = "/usr/bin/7z";
  // The spaces must survive, because the round-trip test expects the reader not to trim.
  s.localArchivePath = " local.zip ";
  s.remoteVersionUrls = {"https://a/v", ""};
  s.modpackUrls = {};
  s.httpProxy = "http://127.0.0.1:3128";
  s.httpsProxy = "";
  s.verifyTls = false;
  s.downloadTimeoutSec = -1;
  s.connectTimeoutSec = 0;
  // Both int32 bounds are written and read back unchanged; IntegerRange then tries one past each
  // of them.
  s.stepDelayMs = 2147483647;
  s.ioThrottleMs = -2147483648;
  s.showForgeInstallerLogs = true;
  s.theme = "DARK";
  s.language = "";
  return s;
}

// Starts every test from text the writer produced, so the reader is checked against exactly what
// the writer emits.
Json settings_object() { return Json::parse(write_installer_settings(sample_settings())); }

// Only action and settings are set, so skipSteps and forceReinstall take their defaults.
Json request_with(Json settings) {
  return Json{{"action", "install"}, {"settings", std::move(settings)}};
}

::testing::AssertionResult FailsNaming(const tl::expected<InstallerSettings, std::string>& r,
                                       const std::string& key) {
  // A successful read fails the check outright.
  if (r) return ::testing::AssertionFailure() << "read succeeded";
  // The key must appear between backticks, so a message that only contains the name inside a
  // longer word does not pass.
  if (r.error().find("`" + key + "`") == std::string::npos)
    return ::testing::AssertionFailure() << "message does not name " << key << ": " << r.error();
  return ::testing::AssertionSuccess();
}

// Round-trips both the sample and a default-constructed record, so neither the odd values nor the
// defaults are lost.
TEST(SettingsForm, WrittenSettingsReadBackAsTheSameRecord) {
  auto read = parse_installer_settings(settings_object());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_settings());
  EXPECT_EQ(*parse_installer_settings(Json::parse(write_installer_settings(InstallerSettings{}))),
            InstallerSettings{});
}

// Pins the exact text: no whitespace, members in the struct's field order rather than sorted, and
// empty strings and empty arrays written out rather than left out.
TEST(SettingsForm, WrittenTextIsCompactInFieldOrder) {
  EXPECT_EQ(write_installer_settings(sample_settings()),
            R"({"minecraftDir":"/games/.minecraft","remoteVersionUrl":"https://h/v.txt",)"
            R"("modpackUrl":"https://h/p.zip","archiveChannel":"beta","forgeInstallerName":)"
            R"("forge.jar","installForge":false,"javaPath":"/usr/bin/java","archivePassword":)"
            R"("s3cret","prefer7z":true,"sevenZipPath":"/usr/bin/7z","localArchivePath":)"
            R"(" local.zip ","remoteVersionUrls":["https://a/v",""],"modpackUrls":[],)"
            R"("httpProxy":"http://127.0.0.1:3128","httpsProxy":"","verifyTls":false,)"
            R"("downloadTimeoutSec":-1,"connectTimeoutSec":0,"stepDelayMs":2147483647,)"
            R"("ioThrottleMs":-2147483648,"showForgeInstallerLogs":true,"theme":"DARK",)"
            R"("language":""})");
}

TEST(SettingsForm, EveryKeyIsRequired) {
  const Json full = settings_object();
  // 23 is the number of members the writer emits; the array form relies on the same count.
  ASSERT_EQ(full.size(), 23u);
  // Removing each key in turn shows that no member of this form has a default, and that the error
  // names the key that is missing.
  for (const auto& [key, value] : full.items()) {
    Json missing = full;
    missing.erase(key);
    EXPECT_TRUE(FailsNaming(parse_installer_settings(missing), key));
  }
}

// Keys are matched byte for byte, with no case folding, no snake_case aliases and no trimming.
TEST(SettingsForm, KeysMatchExactly) {
  for (std::string key : {"minecraftDir", "language", "prefer7z", "downloadTimeoutSec"})
    EXPECT_TRUE(match_installer_settings_key(key).has_value()) << key;
  for (std::string key : {"minecraftdir", "MinecraftDir", "minecraft_dir", "prefer_7z", "",
                          "download_timeout", "language "})
    EXPECT_FALSE(match_installer_settings_key(key).has_value()) << key;

  // A key that differs only in case counts as an unknown member, so language is still reported as
  // missing.
  Json other_case = settings_object();
  other_case.erase("language");
  other_case["Language"] = "en";
  EXPECT_TRUE(FailsNaming(parse_installer_settings(other_case), "language"));
}

// The settings-file spelling with snake_case keys is not accepted here. Every key is missing, and
// the message must name minecraftDir, the first field in field order, even though archiveChannel
// would sort before it.
TEST(SettingsForm, SettingsFileFormFailsOnTheFirstFieldItLacks) {
  Json file_form = {{"minecraft_dir", "/mc"}, {"remote_version_url", ""},
                    {"modpack_url", ""},      {"archive_channel", "release"},
                    {"prefer_7z", false},     {"theme", "auto"},
                    {"language", "en"},       {"download_timeout", 300}};
  EXPECT_TRUE(FailsNaming(parse_installer_settings(file_form), "minecraftDir"));
}

// Unknown members are skipped whatever they hold, whether null, a float or an array, and even when
// they differ from a real key only in case.
TEST(SettingsForm, ExtraMembersAreIgnoredWhateverTheirKind) {
  Json extra = settings_object();
  extra["unknown"] = nullptr;
  extra["Theme"] = 1.5;
  extra["zzz"] = Json::array({1, "x"});
  auto read = parse_installer_settings(extra);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_settings());
}

// Kinds are checked strictly: null is not accepted for a string, list or flag, a string or number
// is not accepted for a flag, and every element of a list must be a string.
TEST(SettingsForm, MembersOfTheWrongKindFail) {
  struct Case {
    const char* key;
    Json value;
  };
  const Case cases[] = {
      {"minecraftDir", nullptr},
      {"minecraftDir", 5},
      {"installForge", "true"},
      {"installForge", 1},
      {"remoteVersionUrls", "https://a"},
      {"remoteVersionUrls", Json::array({"a", 1})},
      {"modpackUrls", nullptr},
      {"modpackUrls", Json::object()},
      {"verifyTls", nullptr},
      {"theme", Json::array()},
      {"stepDelayMs", true},
      {"ioThrottleMs", nullptr},
  };
  for (const auto& c : cases) {
    Json bad = settings_object();
    bad[c.key] = c.value;
    EXPECT_TRUE(FailsNaming(parse_installer_settings(bad), c.key)) << c.value.dump();
  }
}

// A timeout must be a JSON integer that fits in int32. A number written with a fraction or an
// exponent fails even when its value is whole, and so does a quoted number or a value one past
// either bound.
TEST(SettingsForm, IntegerRange) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0", 0},
      {"-1", -1},
      {"300", 300},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"300.0", {}},
      {"3e2", {}},
      {"\"300\"", {}},
      {"18446744073709551616", {}},
      {"1E0", {}},
  };
  for (const auto& c : cases) {
    Json s = settings_object();
    // Parsing the text lets the JSON library choose the number kind: 300.0, 3e2 and 1E0 become
    // floating-point values, and 18446744073709551616 does not fit any integer kind.
    s["downloadTimeoutSec"] = Json::parse(c.text);
    auto read = parse_installer_settings(s);
    if (c.expected) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_EQ(read->downloadTimeoutSec, *c.expected);
    } else {
      EXPECT_TRUE(FailsNaming(read, "downloadTimeoutSec")) << c.text;
    }
  }
}

// Present members are checked in the object's key order before any missing key is reported.
// archiveChannel sorts before theme and is named although minecraftDir is also missing; once
// archiveChannel is removed as well, theme is named.
TEST(SettingsForm, MembersAreVisitedInByteOrderAndTheFirstBadOneIsNamed) {
  Json bad = settings_object();
  bad["theme"] = 1;
  bad["archiveChannel"] = 2;
  bad.erase("minecraftDir");
  EXPECT_TRUE(FailsNaming(parse_installer_settings(bad), "archiveChannel"));
  bad.erase("archiveChannel");
  EXPECT_TRUE(FailsNaming(parse_installer_settings(bad), "theme"));
}

TEST(SettingsForm, ArrayForm) {
  // The array form takes the members in field order, which the ordered writer keeps.
  Json array = Json::array();
  // installer_settings_json gives an OrderedJson in field order; each element is copied into a
  // plain Json array through its text.
  const OrderedJson written = installer_settings_json(sample_settings());
  for (const auto& element : written) array.push_back(Json::parse(element.dump()));
  ASSERT_EQ(array.size(), 23u);
  auto read = parse_installer_settings_array(array);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_settings());
  // read_installer_settings treats an array argument as the array form.
  EXPECT_EQ(*read_installer_settings(array), sample_settings());

  Json short_array = array;
  short_array.erase(22);
  // The array must hold exactly 23 elements; one fewer or one more fails.
  EXPECT_FALSE(parse_installer_settings_array(short_array));
  Json long_array = array;
  long_array.push_back("x");
  EXPECT_FALSE(parse_installer_settings_array(long_array));
  Json swapped = array;
  // After the swap a string sits where the installForge flag belongs, and the error names the
  // field by its position.
  std::swap(swapped[5], swapped[6]);  // installForge and javaPath
  EXPECT_TRUE(FailsNaming(parse_installer_settings_array(swapped), "installForge"));
}

// Only an object or an array is read; null, a string, a number and a bool all fail.
TEST(SettingsForm, ArgumentReaderChoosesTheFormByKind) {
  EXPECT_TRUE(read_installer_settings(settings_object()));
  for (const Json& v : {Json(nullptr), Json("settings"), Json(1), Json(true)})
    EXPECT_FALSE(read_installer_settings(v)) << v.dump();
}

// Defaults fill only absent members: skipSteps becomes an empty list and forceReinstall becomes
// false, and an unknown extra member is ignored.
TEST(RequestForm, DefaultsOnlyForAbsentMembers) {
  auto read = parse_install_request(request_with(settings_object()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->action, InstallAction::Install);
  EXPECT_EQ(read->settings, sample_settings());
  EXPECT_TRUE(read->skipSteps.empty());
  EXPECT_FALSE(read->forceReinstall);

  Json full = request_with(settings_object());
  full["action"] = "uninstall";
  // 255 is the largest step index, since each index must fit in uint8.
  full["skipSteps"] = {0, 3, 255};
  full["forceReinstall"] = true;
  full["extra"] = nullptr;
  read = parse_install_request(full);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->action, InstallAction::Uninstall);
  EXPECT_EQ(read->skipSteps, (std::vector<std::uint8_t>{0, 3, 255}));
  EXPECT_TRUE(read->forceReinstall);
}

// A member that is present but null gets no default and fails like any other wrong kind. A failure
// inside the nested settings names the inner key, such as language.
TEST(RequestForm, ReadingFailures) {
  struct Case {
    const char* name;
    Json request;
    const char* named;
  };
  auto with = [](const char* key, Json value) {
    Json r = request_with(settings_object());
    r[key] = std::move(value);
    return r;
  };
  Json no_settings = {{"action", "install"}};
  Json lacking_language = settings_object();
  lacking_language.erase("language");
  const Case cases[] = {
      {"empty object", Json::object(), "action"},
      {"no settings", no_settings, "settings"},
      {"null skipSteps", with("skipSteps", nullptr), "skipSteps"},
      {"null forceReinstall", with("forceReinstall", nullptr), "forceReinstall"},
      {"skip step 256", with("skipSteps", {256}), "skipSteps"},
      {"skip step -1", with("skipSteps", {-1}), "skipSteps"},
      {"skip step 1.5", with("skipSteps", {1.5}), "skipSteps"},
      {"skip step string", with("skipSteps", {"1"}), "skipSteps"},
      {"null settings", with("settings", nullptr), "settings"},
      {"settings lacking language", with("settings", lacking_language), "language"},
      {"capitalised action", with("action", "Install"), "action"},
      {"forceReinstall as number", with("forceReinstall", 1), "forceReinstall"},
  };
  for (const auto& c : cases) {
    auto read = parse_install_request(c.request);
    ASSERT_FALSE(read) << c.name;
    EXPECT_NE(read.error().find(std::string("`") + c.named + "`"), std::string::npos)
        << c.name << ": " << read.error();
  }
  EXPECT_FALSE(read_install_request(nullptr));
  EXPECT_FALSE(read_install_request("install"));
}

// The array form is positional. Action and settings are required, skipSteps and forceReinstall may
// be left off the end, and the action may also be a single-member object.
TEST(RequestForm, ArrayForm) {
  Json settings = settings_object();
  auto read = read_install_request(Json::array({"install", settings}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->skipSteps.empty());
  EXPECT_FALSE(read->forceReinstall);

  read = parse_install_request_array(Json::array({{{"uninstall", nullptr}}, settings, {2}, true}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->action, InstallAction::Uninstall);
  EXPECT_EQ(read->skipSteps, std::vector<std::uint8_t>{2});
  EXPECT_TRUE(read->forceReinstall);

  EXPECT_FALSE(parse_install_request_array(Json::array({"install"})));
  // Five elements is one too many.
  EXPECT_FALSE(parse_install_request_array(Json::array({"install", settings, {}, false, 1})));
  // Null in the skipSteps position fails rather than taking the default.
  EXPECT_FALSE(parse_install_request_array(Json::array({"install", settings, nullptr})));
}

// An action is either its exact lowercase name, or an object whose single member has that name and
// a null value; any other shape or spelling fails.
TEST(ActionForm, StringAndSingleMemberObject) {
  struct Case {
    Json value;
    std::optional<InstallAction> expected;
  };
  const Case cases[] = {
      {"install", InstallAction::Install},
      {"uninstall", InstallAction::Uninstall},
      {Json{{"uninstall", nullptr}}, InstallAction::Uninstall},
      {Json{{"install", nullptr}}, InstallAction::Install},
      {"Install", {}},
      {" install", {}},
      {"", {}},
      {Json{{"install", nullptr}, {"uninstall", nullptr}}, {}},
      {Json::object(), {}},
      {Json{{"install", true}}, {}},
      {Json{{"Install", nullptr}}, {}},
      {1, {}},
      {nullptr, {}},
      {Json::array({"install"}), {}},
  };
  for (const auto& c : cases) {
    auto read = parse_install_action(c.value);
    if (c.expected) {
      ASSERT_TRUE(read) << c.value.dump() << ": " << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      EXPECT_FALSE(read) << c.value.dump();
    }
  }
  // The error for an unknown name lists both valid names in backticks.
  auto unknown = match_install_action_name("remove");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("`install`"), std::string::npos);
  EXPECT_NE(unknown.error().find("`uninstall`"), std::string::npos);
}

// Each writer emits members in declaration order. Empty lists come out as [], an absent action as
// null, and fields left at their defaults are still written.
TEST(Writers, RecordTexts) {
  EXPECT_EQ(write_install_outcome({true, "Installation Complete!", false, false}),
            R"({"success":true,"message":"Installation Complete!","requiresConfirmation":false,)"
            R"("cancelled":false})");
  EXPECT_EQ(write_path_validation({}), R"({"ok":true,"errors":[],"warnings":[]})");
  EXPECT_EQ(write_path_validation({false, {"a", "b"}, {"w"}}),
            R"({"ok":false,"errors":["a","b"],"warnings":["w"]})");
  EXPECT_EQ(write_launch_options({}), R"({"action":null,"autoRun":false})");
  EXPECT_EQ(write_launch_options({"uninstall", true}), R"({"action":"uninstall","autoRun":true})");
  EXPECT_EQ(write_launcher_list({}), "[]");
  EXPECT_EQ(write_launcher_list({{"prism", "Prism Launcher"}, {"official", "Official"}}),
            R"([{"id":"prism","name":"Prism Launcher"},{"id":"official","name":"Official"}])");

  InstallPlan plan;
  plan.action = InstallAction::Uninstall;
  plan.steps = {{1, "Confirm Uninstall", true}, {2, "Backup Folders", false}};
  plan.localVersion = "BETA-1.2";
  plan.onlineVersion = "none";
  plan.warnings = {"w1"};
  EXPECT_EQ(write_install_plan(plan),
            R"({"action":"uninstall","steps":[{"index":1,"name":"Confirm Uninstall",)"
            R"("enabled":true},{"index":2,"name":"Backup Folders","enabled":false}],)"
            R"("localVersion":"BETA-1.2","onlineVersion":"none","upToDate":false,)"
            R"("requiresConfirmation":false,"warnings":["w1"]})");

  EnvironmentScan scan;
  scan.defaultMinecraftDir = "/home/u/.minecraft";
  scan.configPath = "/home/u/.config/veltrane/settings.json";
  scan.settings = sample_settings();
  scan.localVersion = "none";
  scan.hasProgressFile = true;
  // The settings member is embedded as exactly the compact text write_installer_settings produces.
  EXPECT_EQ(write_environment_scan(scan),
            R"({"defaultMinecraftDir":"/home/u/.minecraft","configPath":)"
            R"("/home/u/.config/veltrane/settings.json","hasSettingsFile":false,"settings":)" +
                write_installer_settings(sample_settings()) +
                R"(,"localVersion":"none","javaDetected":"","hasProgressFile":true})");
}

TEST(Writers, StringEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"line\nfeed", R"("line\nfeed")"},
      {R"(C:\Games\mc)", R"("C:\\Games\\mc")"},
      {"\xC3\xA9/x", "\"\xC3\xA9/x\""},
      {"q\"uote", R"("q\"uote")"},
      {std::string("\b\t\f\r\x01\x1f\x7f", 7), R"("\b\t\f\r\u0001\u001f)"
                                               "\x7f\""},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"bad\xFFutf8", "\"bad\xEF\xBF\xBDutf8\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact_text(c.in), c.out);
    EXPECT_EQ(write_install_outcome({false, c.in, false, false}),
              R"({"success":false,"message":)" + c.out +
                  R"(,"requiresConfirmation":false,"cancelled":false})");
  }
}

}  // namespace
}  // namespace veltrane::app
