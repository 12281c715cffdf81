// Whole operations through run_operation: a real loopback server with a version file and a
// pack archive, a temporary game folder with an older install, and a stand-in `java`.
#include "core/installer/runner/operation_driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/install_lock.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/platform/executables.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;

// Used both to encrypt pack-aes.zip and as the default archivePassword in request(), so the
// encrypted pack opens without changing the request.
constexpr const char* kPassword = "pack password";

// The tag is written into several files so a test can tell the new pack's copy from an older one;
// tests expect README.txt to be left out and forge-installer.jar to be kept in the game folder.
std::vector<ZipItem> pack_items(const std::string& tag) {
  return {
      {"mods/veltrane-core.jar", pattern_bytes(300 * 1024, 3)},
      {"mods/extra/nested.jar", pattern_bytes(2000, 4)},
      {"config/veltrane.toml", "tag = \"" + tag + "\"\n"},
      {"kubejs/startup.js", "// " + tag + "\n"},
      {"options.txt", "lang:en_us\n" + tag + "\n"},
      {"servers.dat", "servers " + tag},
      {"forge-installer.jar", "jar bytes"},
      {"README.txt", "not copied"},
  };
}

// Turns each event into "kind:step:status", for example "step:1:Confirm Uninstall", so whole
// sequences compare as plain strings.
std::vector<std::string> names_of(const std::vector<ProgressPayload>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.kind + ":" + std::to_string(e.stepIndex) + ":" + e.statusMessage);
  return out;
}

// Reads every file in veltrane_logs and keeps the text after each line's bracketed timestamp;
// lines without that prefix are skipped.
std::vector<std::string> log_lines_of(const fs::path& game) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(game / "veltrane_logs")) {
    std::string text = read_all(entry.path());
    std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ([^\n]*)\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
      lines.push_back((*it)[1]);
  }
  return lines;
}

// Substring match, so a needle can name just the start of a logged line.
bool contains_line(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

class OperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR and HOME point inside the temporary folder, so the work root lands at
    // tmp/tmp/veltrane_work and nothing outside the test is touched; APPDATA is removed.
    env.set("TMPDIR", tmp.mkdir("tmp").string());
    env.set("HOME", tmp.mkdir("home").string());
    env.unset("APPDATA");
    game = tmp.mkdir("game");
    java = tmp / "bin" / "java";
    // The java script only records its arguments in java.args and exits 0, so a test can see
    // whether step 7 ran it and with what flags.
    write_script(java, "echo \"$@\" > '" + (tmp / "java.args").string() + "'\nexit 0\n");
    write_zip(tmp / "pack.zip", pack_items("new"));
    write_zip(tmp / "pack-aes.zip", pack_items("new"), {kPassword});
    server.serve("/version.txt", {.body = "1.4.2\n", .content_type = "text/plain"});
    server.serve("/pack.zip", {.body = read_all(tmp / "pack.zip")});
    server.serve("/pack-aes.zip", {.body = read_all(tmp / "pack-aes.zip")});
    // Packs a test builds later, served as /java/{name}.zip.
    server.server().Get(R"(/java/(.+)\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on server threads while a test may be adding packs, hence the mutex; a
      // name not yet added gets a 404.
      std::lock_guard lock(packs_mutex);
      auto it = packs.find(req.matches[1]);
      if (it == packs.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/zip");
    });
    // Every route above is registered before the server starts.
    server.start();
  }

  // An older install: pack folders with the user's files, a marker and the game's own files.
  void older_install(const std::string& version = "1.3.0") {
    tmp.write("game/mods/old.jar", "old mod");
    tmp.write("game/config/user.toml", "user config");
    tmp.write("game/options.txt", "user options");
    tmp.write("game/saves/World/level.dat", "world");
    ASSERT_TRUE(write_version_marker(game.string(), version).has_value());
  }

  // No step delay and short timeouts keep whole runs fast; every link points at this fixture's
  // server.
  InstallRequest request(InstallAction action = InstallAction::Install) {
    InstallRequest r;
    r.action = action;
    auto& s = r.settings;
    s.minecraftDir = game.string();
    s.remoteVersionUrl = server.url("/version.txt");
    s.modpackUrl = server.url("/pack.zip");
    s.archivePassword = kPassword;
    s.javaPath = java.string();
    s.stepDelayMs = 0;
    s.connectTimeoutSec = 5;
    s.downloadTimeoutSec = 10;
    return r;
  }

  // Each run gets its own flag, not yet set, unless a test passes one to cancel.
  InstallOutcome run(const InstallRequest& r, CancelFlag flag = std::make_shared<std::atomic<bool>>(false)) {
    return run_operation(sink, r, std::move(flag));
  }

  // Follows from the TMPDIR set in SetUp.
  fs::path work_root() const { return tmp / "tmp" / "veltrane_work"; }

  // Only entries directly in the game folder whose names start with "<name>_backup_".
  std::vector<fs::path> backups(const std::string& name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(game))
      if (e.path().filename().string().starts_with(name + "_backup_")) out.push_back(e.path());
    return out;
  }

  TempDir tmp;
  EnvGuard env;
  std::mutex packs_mutex;
  std::map<std::string, std::string> packs;
  HttpTestServer server;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  fs::path game, java;
};

TEST_F(OperationTest, UpgradeRunsAllTenStepsAndKeepsTheUsersFiles) {
  older_install();
  InstallOutcome outcome = run(request());
  ASSERT_TRUE(outcome.success) << outcome.message;
  // Complete success: neither the cancelled nor the confirmation flag is set.
  EXPECT_EQ(outcome.message, "Installation Complete!");
  EXPECT_FALSE(outcome.cancelled || outcome.requiresConfirmation);

  // The new pack is in place, the old pack folders are in backups, the world is untouched.
  EXPECT_EQ(read_all(game / "config/veltrane.toml"), "tag = \"new\"\n");
  EXPECT_EQ(read_all(game / "mods/extra/nested.jar"), pattern_bytes(2000, 4));
  EXPECT_FALSE(fs::exists(game / "mods/old.jar"));
  EXPECT_EQ(read_all(game / "saves/World/level.dat"), "world");
  EXPECT_EQ(read_all(game / "options.txt"), "lang:en_us\nnew\n");
  EXPECT_EQ(read_all(game / "servers.dat"), "servers new");
  EXPECT_FALSE(fs::exists(game / "README.txt"));
  ASSERT_EQ(backups("mods").size(), 1u);
  EXPECT_EQ(read_all(backups("mods")[0] / "old.jar"), "old mod");
  ASSERT_EQ(backups("config").size(), 1u);
  EXPECT_EQ(read_all(backups("config")[0] / "user.toml"), "user config");
  // The backup name carries eight digits, an underscore and six digits, with an optional numeric
  // suffix.
  EXPECT_TRUE(std::regex_match(backups("mods")[0].filename().string(),
                               std::regex(R"(mods_backup_\d{8}_\d{6}(_\d+)?)")));

  // Bookkeeping: marker, kept Forge jar, no work root, no progress file, no lock.
  EXPECT_EQ(read_all(game / "veltraneversion.qvtx"), "1.4.2\n");
  EXPECT_EQ(read_all(game / "forge-installer.jar"), "jar bytes");
  // The flag in java.args shows that step 7 ran the installer jar through the configured java.
  EXPECT_NE(read_all(tmp / "java.args").find("--installClient"), std::string::npos);
  EXPECT_FALSE(fs::exists(work_root()));
  EXPECT_FALSE(fs::exists(game / kProgressStateFile));
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));

  // Steps 1 to 10 in order, each begun once, then "done".
  std::vector<std::uint8_t> begun;
  for (const auto& e : sink->of_kind("step")) begun.push_back(e.stepIndex);
  EXPECT_EQ(begun, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  auto events = sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "done");
  EXPECT_EQ(events.back().statusMessage, "Installation complete.");
  EXPECT_EQ(events.back().overallProgress, 100);
  // Every event reports ten steps, and its stepName matches its statusMessage.
  for (const auto& e : events) {
    EXPECT_EQ(e.totalSteps, 10);
    EXPECT_EQ(e.stepName, e.statusMessage);
  }
  // Overall progress never goes down across non-log events; log events are left out of this check.
  std::uint8_t last_overall = 0;
  for (const auto& e : events) {
    if (e.kind == "log") continue;
    EXPECT_GE(*e.overallProgress, last_overall) << e.kind << " " << e.statusMessage;
    last_overall = *e.overallProgress;
  }

  auto lines = log_lines_of(game);
  EXPECT_TRUE(contains_line(lines, "Local version 1.3.0 -> updating to 1.4.2"));
  EXPECT_TRUE(contains_line(lines, "Extracting via built-in extractor."));
  EXPECT_TRUE(contains_line(lines, "Java found: " + java.string()));
  EXPECT_TRUE(contains_line(lines, "Backed up mods -> "));
  EXPECT_TRUE(contains_line(lines, "Copied kubejs"));
  EXPECT_TRUE(contains_line(lines, "options.txt overwritten"));
  EXPECT_TRUE(contains_line(lines, "Wrote veltraneversion.qvtx = 1.4.2"));
  EXPECT_TRUE(contains_line(lines, "Temporary files cleaned up"));
}

TEST_F(OperationTest, EncryptedPackNeedsTheRightPassword) {
  struct Case {
    const char* name;
    std::string password;
    bool success;
    std::string message_part;
  } cases[] = {
      {"right password", kPassword, true, "Installation Complete!"},
      {"blank password", "  ", false,
       "Archive password required. Continue and enter the password to extract files."},
      {"wrong password", "nope", false, "Extraction failed. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRequest r = request();
    r.settings.modpackUrl = server.url("/pack-aes.zip");
    r.settings.archivePassword = c.password;
    // The first case installs 1.4.2, so later cases would otherwise stop at the same-version
    // question instead of reaching extraction.
    r.forceReinstall = true;
    InstallOutcome outcome = run(r);
    EXPECT_EQ(outcome.success, c.success) << outcome.message;
    EXPECT_NE(outcome.message.find(c.message_part), std::string::npos) << outcome.message;
    if (!c.success) {
      // The run stopped at step 3; its state and the downloaded archive stay for a retry.
      auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
      EXPECT_EQ(state["current_step"], 3);
      EXPECT_EQ(state["completed_step"], 2);
      EXPECT_TRUE(fs::exists(state["archive_path"].get<std::string>()));
      EXPECT_FALSE(fs::exists(game / kInstallLockFile));
    }
  }
}

// A marker equal to the online version stops the run at step 1 and asks; the saved state records
// the step and the version found online.
TEST_F(OperationTest, SameVersionAsksBeforeReinstalling) {
  older_install("1.4.2");
  InstallOutcome asked = run(request());
  EXPECT_FALSE(asked.success);
  EXPECT_TRUE(asked.requiresConfirmation);
  EXPECT_EQ(asked.message, "Local version matches online version. Reinstall anyway?");
  auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
  EXPECT_EQ(state["current_step"], 1);
  EXPECT_EQ(state["online_version"], "1.4.2");
  EXPECT_EQ(read_all(game / "mods/old.jar"), "old mod") << "nothing changes before the answer";
  // Nothing is downloaded before the answer.
  EXPECT_EQ(server.count("GET", "/pack.zip"), 0u);

  InstallRequest forced = request();
  // The confirmed retry sets forceReinstall, and the log records why it went on.
  forced.forceReinstall = true;
  InstallOutcome reinstalled = run(forced);
  EXPECT_TRUE(reinstalled.success) << reinstalled.message;
  EXPECT_TRUE(contains_line(log_lines_of(game),
                            "Local version matches online version. Force reinstall enabled, continuing."));
}

TEST_F(OperationTest, SkippedStepsAreLoggedAndNotRun) {
  InstallRequest r = request();
  r.skipSteps = {1, 7, 10};  // step 10 cannot be skipped
  InstallOutcome outcome = run(r);
  ASSERT_TRUE(outcome.success) << outcome.message;
  auto lines = log_lines_of(game);
  EXPECT_TRUE(contains_line(lines, "Skipping step 1: Version Check (user requested)"));
  EXPECT_TRUE(contains_line(lines, "Skipping step 7: Install Forge (user requested)"));
  EXPECT_FALSE(contains_line(lines, "Skipping step 10"));
  // Skipping step 1 means the version file is never fetched, so no online version is known and no
  // marker is written.
  EXPECT_EQ(server.count("GET", "/version.txt"), 0u);
  EXPECT_FALSE(fs::exists(game / "veltraneversion.qvtx")) << "no online version, no marker";
  // Skipping step 7 means the java script never runs, so it writes no java.args file.
  EXPECT_FALSE(fs::exists(tmp / "java.args"));
  EXPECT_FALSE(fs::exists(work_root()));
}

TEST_F(OperationTest, LeftoverLockRefusesAtOnce) {
  // A lock file already in the game folder makes the run refuse at once.
  tmp.write("game/veltrane_install.lock", "20240101_000000");
  InstallOutcome outcome = run(request());
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_EQ(outcome.message,
            "Another operation seems to be running (lock file present). Please try again later.");
  // The refusal sends no events and writes no state file; the log folder is created but stays
  // empty, and the lock is left as it was.
  EXPECT_TRUE(sink->events().empty());
  EXPECT_TRUE(fs::is_directory(game / "veltrane_logs"));
  EXPECT_TRUE(fs::is_empty(game / "veltrane_logs"));
  EXPECT_FALSE(fs::exists(game / kProgressStateFile));
  EXPECT_EQ(read_all(game / kInstallLockFile), "20240101_000000");
}

TEST_F(OperationTest, TwoOperationsAtOnceOnOneFolderRunOneAtATime) {
  // Forge waits a little so the first run still holds the lock when the second starts.
  write_script(java, "sleep 1\nexit 0\n");
  InstallOutcome a, b;
  // Both threads pass a null sink, so the runs go ahead with no progress sink.
  std::thread t1([&] { a = run_operation(nullptr, request(), std::make_shared<std::atomic<bool>>(false)); });
  std::thread t2([&] { b = run_operation(nullptr, request(), std::make_shared<std::atomic<bool>>(false)); });
  t1.join();
  t2.join();
  // Exactly one run succeeds; the other is refused because of the lock, and the lock is gone once
  // both have ended.
  EXPECT_EQ(a.success + b.success, 1) << a.message << " / " << b.message;
  const auto& refused = a.success ? b : a;
  EXPECT_EQ(refused.message,
            "Another operation seems to be running (lock file present). Please try again later.");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

TEST_F(OperationTest, CancelStopsAtTheNextCheckPoint) {
  older_install();
  struct Case {
    const char* name;
    std::function<void(OperationTest&)> arrange;  // sets things up so the flag is set mid-run
    int expect_current_step;
  };
  // Cancel before the run: nothing happens but the saved start state.
  {
    SCOPED_TRACE("before step 1");
    // A flag already set when the run starts cancels it before step 1; only the start state, at
    // step 0, is saved.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    InstallOutcome outcome = run(request(), flag);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.message, "Cancelled by user");
    auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
    EXPECT_EQ(state["current_step"], 0);
    EXPECT_TRUE(sink->of_kind("step").empty());
    EXPECT_FALSE(fs::exists(game / kInstallLockFile));
  }
  // Cancel while Forge runs: the installer is stopped, the backups hold the old pack folders.
  {
    SCOPED_TRACE("during the Forge wait");
    // The script marks that it has started, then sleeps, so the cancel lands while step 7 waits on
    // it.
    write_script(java, "touch '" + (tmp / "forge.started").string() + "'\nsleep 30\n");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([&] {
      // Polls for up to 1000 x 10 ms, 10 s in all, then sets the flag even if the marker never
      // showed up.
      for (int i = 0; i < 1000 && !fs::exists(tmp / "forge.started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      flag->store(true);
    });
    InstallOutcome outcome = run(request(), flag);
    canceller.join();
    EXPECT_TRUE(outcome.cancelled) << outcome.message;
    auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
    // Step 7 was in progress and step 6 was the last one finished.
    EXPECT_EQ(state["current_step"], 7);
    EXPECT_EQ(state["completed_step"], 6);
    ASSERT_EQ(backups("mods").size(), 1u);
    EXPECT_EQ(read_all(backups("mods")[0] / "old.jar"), "old mod");
    EXPECT_TRUE(fs::exists(work_root())) << "a cancelled run leaves its work folder";
  }
}

TEST_F(OperationTest, FailingForgeInstallerFailsTheRunAndKeepsBackups) {
  older_install();
  // A non-zero exit from the installer fails step 7, after the backups were made.
  write_script(java, "exit 1\n");
  InstallOutcome outcome = run(request());
  EXPECT_FALSE(outcome.success);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_EQ(read_all(backups("mods")[0] / "old.jar"), "old mod");
  // The marker keeps the older install's version.
  EXPECT_EQ(read_all(game / "veltraneversion.qvtx"), "1.3.0\n") << "the marker is not advanced";
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

TEST_F(OperationTest, GameFolderThatIsAFileGivesTheSystemsText) {
  tmp.write("blocked", "a file");
  InstallRequest r = request();
  // A plain file where the game folder should be fails the run with a message and no progress
  // events.
  r.settings.minecraftDir = (tmp / "blocked").string();
  InstallOutcome outcome = run(r);
  EXPECT_FALSE(outcome.success);
  EXPECT_FALSE(outcome.message.empty());
  EXPECT_TRUE(sink->events().empty());
}

// No Java anywhere: the search path holds only the few tools the stand-in scripts use.
class NoJavaTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    // Only symlinks to these /bin tools go on PATH, so no java can be found there, while the
    // scripts can still run.
    fs::path sysbin = tmp.mkdir("sysbin");
    for (const char* tool : {"sh", "touch", "cat", "chmod", "sleep", "cp"})
      fs::create_symlink(fs::path("/bin") / tool, sysbin / tool);
    env.set("PATH", sysbin.string());
    // The vendor folder points at an empty temporary folder for the test; TearDown puts back
    // platform::kJavaVendorDir.
    set_java_vendor_dir(tmp.mkdir("vendor"));
  }
  void TearDown() override { set_java_vendor_dir(platform::kJavaVendorDir); }

  // A pack that bundles a Java installer; msiexec on PATH plays the system's installer.
  InstallRequest bundled(const std::string& installer_name, int msiexec_exit,
                         bool installs_java) {
    // The pack gains a java/<installer> entry and is served at /java/<installer>.zip through the
    // route set up in SetUp.
    auto items = pack_items("new");
    items.push_back({"java/" + installer_name, "installer"});
    write_zip(tmp / "pack-java.zip", items);
    std::lock_guard lock(packs_mutex);
    packs[installer_name] = read_all(tmp / "pack-java.zip");
    std::string body = "echo \"$@\" > '" + (tmp / "msiexec.args").string() + "'\n";
    // When installs_java is true, msiexec copies the java script into sysbin, so java is on PATH
    // after the installer runs.
    if (installs_java) body += "cp '" + java.string() + "' '" + (tmp / "sysbin" / "java").string() + "'\n";
    write_script(tmp / "sysbin" / "msiexec", body + "exit " + std::to_string(msiexec_exit) + "\n");
    InstallRequest r = request();
    r.settings.modpackUrl = server.url("/java/" + installer_name + ".zip");
    // A blank javaPath makes step 4 search for java, and forceReinstall skips the same-version
    // question between cases.
    r.settings.javaPath = "";
    r.forceReinstall = true;
    return r;
  }
};

TEST_F(NoJavaTest, BundledJavaInstallerDecidesStepFour) {
  struct Case {
    const char* name;
    std::string installer;
    int exit_code;
    bool installs_java;
    bool success;
    std::string message;
  } cases[] = {
      {"msi installs java", "Temurin.MSI", 0, true, true, "Installation Complete!"},
      {"msi fails", "temurin.msi", 3010, false, false,
       "Java installer failed. Please install Java manually and retry."},
      {"msi runs but no java", "openjdk.msi", 0, false, false,
       "Java still not available after installation. Please install Java and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left so each case starts without java and without recorded
    // arguments.
    fs::remove(tmp / "sysbin" / "java");
    fs::remove(tmp / "msiexec.args");
    InstallOutcome outcome = run(bundled(c.installer, c.exit_code, c.installs_java));
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.message, c.message);
    std::string args = read_all(tmp / "msiexec.args");
    // msiexec is called with "/i" and the installer's path inside the extracted java folder.
    EXPECT_TRUE(args.starts_with("/i ")) << args;
    EXPECT_NE(args.find("java/" + c.installer), std::string::npos) << args;
  }
}

TEST_F(NoJavaTest, NoJavaAndNoInstallerFailsStepFour) {
  // The request keeps the normal pack, which bundles no installer, and has a blank javaPath.
  InstallOutcome outcome = run(request() = [&] {
    InstallRequest r = request();
    r.settings.javaPath = "";
    return r;
  }());
  EXPECT_EQ(outcome.message,
            "Java not found and no installer bundled. Please install Java (JRE/JDK 8+).");
  auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
  // The run stopped at step 4.
  EXPECT_EQ(state["current_step"], 4);
}

TEST_F(OperationTest, BlankGameFolderIsRefusedBeforeAnythingIsWritten) {
  InstallRequest r = request();
  // A folder that is only whitespace is refused before any event or file is written.
  r.settings.minecraftDir = "   ";
  InstallOutcome outcome = run(r);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.message, "Minecraft directory is required.");
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(OperationTest, UninstallRunsItsFiveStepsAndLeavesBackups) {
  older_install();
  tmp.write("game/duskversion.qvtx", "0.9\n");
  // forge-installer.jar here is one of the files the uninstall must keep.
  tmp.write("game/forge-installer.jar", "kept");
  InstallRequest r = request(InstallAction::Uninstall);
  // The uninstall ignores skipSteps, so step 2 still runs.
  r.skipSteps = {2};  // ignored by the uninstall
  InstallOutcome outcome = run(r);
  ASSERT_TRUE(outcome.success) << outcome.message;
  EXPECT_EQ(outcome.message, "Uninstall complete.");

  EXPECT_FALSE(fs::exists(game / "mods"));
  EXPECT_FALSE(fs::exists(game / "config"));
  // The version markers, options.txt and the progress state file are all removed.
  for (const char* f : {"veltraneversion.qvtx", "duskversion.qvtx", "options.txt", kProgressStateFile})
    EXPECT_FALSE(fs::exists(game / f)) << f;
  EXPECT_EQ(read_all(backups("mods")[0] / "old.jar"), "old mod");
  EXPECT_EQ(read_all(game / "forge-installer.jar"), "kept");
  EXPECT_EQ(read_all(game / "saves/World/level.dat"), "world");

  std::vector<std::string> expected = {
      "step:1:Confirm Uninstall",
      "log:1:Uninstall confirmed by user request.",
      "step:2:Backup Folders",
      "progress:2:Backing up existing folders...",
  };
  auto got = names_of(sink->events());
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), expected);
  std::vector<std::string> tail = {"step:3:Remove Folders", "step:4:Remove Version Files",
                                   "step:5:Cleanup", "done:5:Uninstall complete."};
  EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()), tail);
  auto steps = sink->of_kind("step");
  std::vector<std::uint8_t> overall;
  for (const auto& e : steps) overall.push_back(*e.overallProgress);
  // Each step starts at (step - 1) x 100 / 5 percent: 0, 20, 40, 60 and 80.
  EXPECT_EQ(overall, (std::vector<std::uint8_t>{0, 20, 40, 60, 80}));
  // The uninstall writes its log under a name that begins with "uninstall_".
  EXPECT_TRUE(std::regex_search(
      fs::directory_iterator(game / "veltrane_logs")->path().filename().string(),
      std::regex(R"(^uninstall_\d{8}_\d{6}\.log$)")));
}

}  // namespace
}  // namespace veltrane
