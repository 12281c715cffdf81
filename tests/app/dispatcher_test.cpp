/*
 * These tests drive dispatch_command through a shell Builder that holds the installer and launch
 * states but no windows. Each call records the first reply given by the time dispatch returns. An
 * unknown name returns false with no reply. Argument errors name the command and the argument in
 * backticks. Settings, path checks, scans, launcher lookups, plan requests and cancels are each
 * checked against files under a temp folder, so nothing on the machine affects the results.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/install_commands.hpp"
#include "app/managed_states.hpp"
#include "core/launchers/launchers.hpp"
#include "core/settings/settings_file.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::EnvGuard;
using veltrane::testing::TempDir;

// Holds the reply's success flag and its raw JSON text.
struct Answer {
  bool ok = false;
  std::string text;
  Json value() const { return Json::parse(text); }
  // Parses the text as a JSON string, so it is only meaningful for error replies.
  std::string error() const { return value().get<std::string>(); }
};

// The shell's application before it runs: managed state is reachable, windows are not. Every
// folder the commands look at points into a fresh temp folder, and nothing of the machine's
// launchers or Java is on PATH.
class Dispatch : public ::testing::Test {
 protected:
  // The environment is redirected before any command reads it. PATH points at an empty folder and
  // JAVA_HOME is removed, so no real programs are found.
  void SetUp() override {
    env.set("APPDATA", dir.str());
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("HOME", dir.mkdir("home").string());
    env.set("PATH", dir.mkdir("bin").string());
    env.set("LOCALAPPDATA", dir.mkdir("local").string());
    env.set("ProgramFiles", dir.mkdir("pf").string());
    env.set("ProgramFiles(x86)", dir.mkdir("pf86").string());
    env.unset("JAVA_HOME");
    builder.manage(InstallerState{});
    // get_launch_options later answers exactly these values.
    builder.manage(LaunchRuntimeState{"uninstall", true});
  }

  // Dispatches one call; the answer is the one given by the time the dispatcher returned.
  std::pair<bool, std::optional<Answer>> dispatch(const std::string& command,
                                                  Json args = Json::object()) {
    // The reply callback and this function share the slot, so the callback can write the answer
    // that is read below.
    auto answer = std::make_shared<std::optional<Answer>>();
    shell::CommandCall call{command, std::move(args), "main",
                            shell::Reply(command,
                                         [answer](bool ok, std::string text) {
                                           // Only the first reply is kept; a second one is
                                           // ignored.
                                           if (!*answer) *answer = Answer{ok, std::move(text)};
                                         }),
                            builder.handle()};
    // The answer is read right after dispatch returns. A reply sent later from another thread is
    // not seen, and `handled` false means the name was left to the shell.
    bool handled = dispatch_command(call);
    return {handled, *answer};
  }

  // Dispatches a call that must be handled and answered at once.
  Answer call(const std::string& command, Json args = Json::object()) {
    auto [handled, answer] = dispatch(command, std::move(args));
    EXPECT_TRUE(handled) << command;
    EXPECT_TRUE(answer.has_value()) << command << " gave no answer";
    // The fallback text is a JSON string, so error() still parses it after a failed expectation.
    return answer.value_or(Answer{false, "\"no answer\""});
  }

  // The defaults as the installer serializes them give each test a complete, valid settings object
  // to edit.
  Json settings_json() const { return Json::parse(write_installer_settings(read_settings_file())); }
  fs::path settings_file() const { return dir / "veltrane" / "settings.json"; }

  TempDir dir;
  EnvGuard env;
  shell::Builder builder;
};

TEST_F(Dispatch, UnknownNamesAreLeftToTheShell) {
  // Case changes, hyphens, an empty name and a trailing space are all unhandled, and none of them
  // gets a reply.
  for (const char* name : {"Load_settings", "LOAD_SETTINGS", "load-settings", "", "run_install ",
                           "delete_everything"}) {
    auto [handled, answer] = dispatch(name);
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(answer.has_value()) << name;
  }
}

TEST_F(Dispatch, LoadSettingsGivesTheDefaultsWithoutAFile) {
  Answer a = call("load_settings");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, write_installer_settings(read_settings_file()));
  // The default game folder is the temp folder set as APPDATA, not the HOME folder, which is
  // `dir/home`.
  EXPECT_EQ(a.value().size(), 23u);
  EXPECT_EQ(a.value()["minecraftDir"], (dir / ".minecraft").string());
}

TEST_F(Dispatch, SaveSettingsWritesTheFileAndLoadReadsItBack) {
  Json settings = settings_json();
  settings["theme"] = "dark";
  settings["language"] = "de";
  // An unknown key is accepted and dropped, and a successful save answers null.
  settings["extra"] = "ignored";
  Answer saved = call("save_settings", {{"settings", settings}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "null");
  ASSERT_TRUE(fs::exists(settings_file()));
  Json loaded = call("load_settings").value();
  EXPECT_EQ(loaded["theme"], "dark");
  EXPECT_EQ(loaded["language"], "de");
}

TEST_F(Dispatch, UnreadableSettingsFailWithTheArgumentErrorAndWriteNothing) {
  // A missing key and a value of the wrong kind each make reading the settings fail.
  Json lacking = settings_json();
  lacking.erase("language");
  Json wrong_kind = settings_json();
  wrong_kind["downloadTimeoutSec"] = "300";
  struct Case {
    Json args;
    std::vector<std::string> named;
  };
  // Each error names save_settings, `settings` and, where there is one, the field at fault. The
  // key match is case-sensitive, so "Settings" counts as missing.
  const Case cases[] = {
      {Json{{"settings", lacking}}, {"save_settings", "`settings`", "`language`"}},
      {Json{{"settings", wrong_kind}}, {"save_settings", "`settings`", "`downloadTimeoutSec`"}},
      {Json::object(), {"save_settings", "`settings`"}},
      {Json{{"settings", nullptr}}, {"save_settings", "`settings`"}},
      {Json{{"settings", "x"}}, {"save_settings", "`settings`"}},
      {Json{{"Settings", settings_json()}}, {"save_settings", "`settings`"}},
  };
  for (const auto& c : cases) {
    Answer a = call("save_settings", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    for (const auto& part : c.named)
      EXPECT_NE(a.error().find(part), std::string::npos) << a.error() << " lacks " << part;
  }
  // No failing case created the file.
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(Dispatch, SaveSettingsPassesTheStoresErrorOn) {
  // A plain file where the settings folder belongs makes writing fail. The expected error comes
  // from write_settings_file itself, and the dispatcher passes that text on unchanged.
  dir.write("veltrane", "a file where the settings folder belongs");
  InstallerSettings settings = read_settings_file();
  auto expected = write_settings_file(settings);
  ASSERT_FALSE(expected);
  Answer a = call("save_settings", {{"settings", settings_json()}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error(), expected.error());
}

TEST_F(Dispatch, ValidatePathsAndScanEnvironment) {
  Json settings = settings_json();
  // A blank folder counts as missing. The call succeeds, while the report inside it has ok false.
  settings["minecraftDir"] = "   ";
  settings["installForge"] = false;
  Answer v = call("validate_paths", {{"settings", settings}});
  ASSERT_TRUE(v.ok) << v.text;
  EXPECT_EQ(v.text, R"({"ok":false,"errors":["Minecraft directory is required."],"warnings":[]})");
  // Without the settings argument the call itself fails.
  EXPECT_FALSE(call("validate_paths").ok);

  Answer scan = call("scan_environment");
  ASSERT_TRUE(scan.ok) << scan.text;
  std::vector<std::string> keys;
  // OrderedJson keeps the keys in the order the reply wrote them, whereas Json sorts them.
  const OrderedJson ordered = OrderedJson::parse(scan.text);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"defaultMinecraftDir", "configPath", "hasSettingsFile",
                                            "settings", "localVersion", "javaDetected",
                                            "hasProgressFile"}));
  // No installed version in the empty folder is reported as "none".
  EXPECT_EQ(scan.value()["localVersion"], "none");
  EXPECT_EQ(scan.value()["hasSettingsFile"], false);
}

TEST_F(Dispatch, LaunchOptionsAreTheSameOnEveryCall) {
  for (int i = 0; i < 2; ++i) {
    // Extra arguments are ignored.
    Answer a = call("get_launch_options", {{"ignored", 1}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.text, R"({"action":"uninstall","autoRun":true})");
  }
}

TEST_F(Dispatch, CancelInstallRepliesWhetherAnOperationWasTold) {
  Answer idle = call("cancel_install");
  ASSERT_TRUE(idle.ok);
  EXPECT_EQ(idle.text, "false");

  auto& state = builder.handle().state<InstallerState>();
  // begin_install_run stands in for a running operation so that cancel has a flag to set, and
  // end_install_run leaves the state idle again.
  auto flag = begin_install_run(state);
  ASSERT_TRUE(flag);
  Answer told = call("cancel_install");
  ASSERT_TRUE(told.ok);
  EXPECT_EQ(told.text, "true");
  EXPECT_TRUE((*flag)->load());
  end_install_run(state);
}

TEST_F(Dispatch, OpenFolderChecksThePathAsGiven) {
  fs::path existing = dir.mkdir("games");
  struct Case {
    Json args;
    std::string error;
  };
  // Emptiness is judged after trimming, but existence uses the path as given, so trailing spaces
  // make an existing folder "not exist".
  const Case cases[] = {
      {{{"path", " \t "}}, "Path is empty."},
      {{{"path", ""}}, "Path is empty."},
      {{{"path", (dir / "missing").string()}}, "Path does not exist."},
      {{{"path", existing.string() + "  "}}, "Path does not exist."},
  };
  for (const auto& c : cases) {
    Answer a = call("open_folder", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error(), c.error) << c.args.dump();
  }
  // A missing, non-string or null path is an argument error naming `path`.
  for (const Json& args : {Json::object(), Json{{"path", 5}}, Json{{"path", nullptr}}}) {
    Answer a = call("open_folder", args);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error().find("`path`"), std::string::npos) << a.error();
  }
}

TEST_F(Dispatch, OpenLauncherTrimsTheId) {
  Answer blank = call("open_launcher", {{"id", "  "}});
  EXPECT_FALSE(blank.ok);
  EXPECT_EQ(blank.error(), "Launcher selection is empty.");

  // The id is trimmed, but no program is found for it yet.
  Answer missing = call("open_launcher", {{"id", " prism "}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error(), "Launcher is not available on this system.");

  // A stand-in launcher program, found by the trimmed id.
  veltrane::testing::write_script(dir / "local/Programs/PrismLauncher/prismlauncher.exe",
                                  "exit 0\n");
  // With the program file present under the local folder, the same id padded with tab and newline
  // resolves.
  Answer started = call("open_launcher", {{"id", "\tprism\n"}});
  EXPECT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.text, "null");
}

TEST_F(Dispatch, ListAvailableLaunchersAnswersFromTheLauncherCache) {
  (void)detect_launchers(/*refresh=*/true);  // the cache now holds this test's empty machine
  Answer none = call("list_available_launchers");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.text, "[]");

  dir.write("pf/MultiMC/MultiMC.exe", "");
  dir.write("local/Programs/PrismLauncher/prismlauncher.exe", "");
  // The command answers from the cache, so new files are invisible until the next refresh.
  EXPECT_EQ(call("list_available_launchers").text, "[]");  // still the cached list
  (void)detect_launchers(/*refresh=*/true);
  EXPECT_EQ(call("list_available_launchers").text,
            R"([{"id":"prism","name":"Prism Launcher"},{"id":"multimc","name":"MultiMC"}])");
}

TEST_F(Dispatch, PlanInstallReadsItsRequestStrictly) {
  Json settings = settings_json();
  struct Case {
    Json args;
    std::string named;
  };
  // "Install" fails because the action match is case-sensitive. A skip step of 256 is refused.
  const Case cases[] = {
      {Json::object(), "`request`"},
      {Json{{"request", nullptr}}, "`request`"},
      {Json{{"request", Json::object()}}, "`action`"},
      {Json{{"request", {{"action", "install"}}}}, "`settings`"},
      {Json{{"request", {{"action", "Install"}, {"settings", settings}}}}, "`action`"},
      {Json{{"request", {{"action", "install"}, {"settings", settings}, {"skipSteps", {256}}}}},
       "`skipSteps`"},
  };
  for (const auto& c : cases) {
    Answer a = call("plan_install", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_NE(a.error().find(c.named), std::string::npos) << a.error();
    // Every error also names plan_install.
    EXPECT_NE(a.error().find("plan_install"), std::string::npos) << a.error();
  }
}

TEST_F(Dispatch, PlanInstallRepliesWithThePlan) {
  Json settings = settings_json();
  settings["minecraftDir"] = dir.mkdir("game").string();
  settings["remoteVersionUrl"] = "http://127.0.0.1:1/version.txt";  // nothing listens there
  settings["remoteVersionUrls"] = Json::array();
  // With the version lookup failing, the plan is still given.
  settings["connectTimeoutSec"] = 2;
  Answer a =
      call("plan_install",
           {{"request",
             {{"action", {{"uninstall", nullptr}}}, {"settings", settings}, {"skipSteps", {2}}}}});
  ASSERT_TRUE(a.ok) << a.text;
  const OrderedJson plan = OrderedJson::parse(a.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : plan.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "steps", "localVersion", "onlineVersion",
                                            "upToDate", "requiresConfirmation", "warnings"}));
  EXPECT_EQ(plan["action"], "uninstall");
  ASSERT_EQ(plan["steps"].size(), 5u);
  // Step indexes start at 1.
  EXPECT_EQ(plan["steps"][0].dump(), R"({"index":1,"name":"Confirm Uninstall","enabled":true})");
  // `skipSteps` {2} disables the step with index 2, which is `steps[1]`.
  EXPECT_EQ(plan["steps"][1]["enabled"], false);
  EXPECT_EQ(plan["localVersion"], "none");
}

TEST_F(Dispatch, SelectFolderReadsItsOptionalArgument) {
  // An optional argument that is present with the wrong type is an error, not ignored.
  Answer a = call("select_folder", {{"initialDir", 7}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error().find("`initialDir`"), std::string::npos) << a.error();
}

}  // namespace
}  // namespace veltrane::app
