// An install killed during its copy step and started again: the whole operation runs in a
// child process (veltrane_run_operation), which the test kills with SIGKILL once the first
// files are copied. The lock file it leaves refuses the next run until it is deleted, and the
// user's earlier pack folders survive in their backups through both runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/install_lock.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/filesystem.hpp"
#include "core/platform/process.hpp"
#include "core/settings/settings_file.hpp"
#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;

constexpr const char* kLockMessage =
    "Another operation seems to be running (lock file present). Please try again later.";
constexpr int kPackMods = 30;

// What a run of the child printed, and how it ended.
struct ChildRun {
  std::vector<std::string> lines;
  platform::ExitStatus status;
};

class KilledInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.unset_proxies();
    env.set("TMPDIR", tmp.mkdir("tmp").string());
    env.set("HOME", tmp.mkdir("home").string());
    env.unset("APPDATA");
    game = tmp.mkdir("game");
    java = tmp / "bin" / "java";
    write_script(java, "exit 0\n");

    std::vector<ZipItem> items;
    for (int i = 0; i < kPackMods; ++i)
      items.push_back({"mods/mod-" + std::to_string(i) + ".jar", pattern_bytes(20'000, i + 1)});
    items.push_back({"config/pack.toml", "new = true\n"});
    items.push_back({"forge-installer.jar", "jar"});
    write_zip(tmp / "pack.zip", items);
    server.serve("/version.txt", {.body = "1.4.2\n", .content_type = "text/plain"});
    server.start();

    // The user's install of an older version.
    tmp.write("game/mods/old.jar", "old mod");
    tmp.write("game/config/user.toml", "user config");
    tmp.write("game/saves/World/level.dat", "world");
    ASSERT_TRUE(write_version_marker(game.string(), "1.3.0"));
  }

  // Writes the child's settings file; a throttle makes the copy step last a while.
  fs::path settings_file(int throttle_ms) {
    InstallerSettings s;
    s.minecraftDir = game.string();
    s.remoteVersionUrl = server.url("/version.txt");
    s.localArchivePath = (tmp / "pack.zip").string();
    s.archivePassword = "unused";
    s.javaPath = java.string();
    s.stepDelayMs = 0;
    s.ioThrottleMs = throttle_ms;
    s.connectTimeoutSec = 5;
    s.downloadTimeoutSec = 5;
    return tmp.write("settings-" + std::to_string(throttle_ms) + ".json",
                     serialise_settings_file(settings_to_file_json(s)));
  }

  // Runs the child to its end, or until `stop_at` matches a line it printed: then kills it.
  ChildRun run_child(const fs::path& settings, const std::string& stop_at = {}) {
    platform::ProcessOptions options;
    options.program = VELTRANE_RUN_OPERATION_PROGRAM;
    options.args = {settings.string()};
    options.stdout_mode = platform::Stdio::Pipe;
    auto child = platform::Process::start(options);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child) return {};
    ChildRun run;
    std::unique_ptr<FILE, int (*)(FILE*)> out(::fdopen(child->take_stdout().release(), "r"),
                                              &std::fclose);
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, out.get())) > 0) {
      run.lines.emplace_back(line, line[length - 1] == '\n' ? length - 1 : length);
      if (!stop_at.empty() && run.lines.back().starts_with(stop_at)) {
        EXPECT_TRUE(child->kill());
        break;
      }
    }
    std::free(line);
    auto status = child->wait();
    EXPECT_TRUE(status);
    if (status) run.status = *status;
    return run;
  }

  std::vector<fs::path> backups(const std::string& name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(game))
      if (e.path().filename().string().starts_with(name + "_backup_")) out.push_back(e.path());
    return out;
  }

  // The backup folders of `name` that hold a file `rel` with `bytes`.
  std::size_t backups_holding(const std::string& name, const std::string& rel,
                              const std::string& bytes) const {
    std::size_t n = 0;
    for (const auto& b : backups(name)) n += fs::exists(b / rel) && read_all(b / rel) == bytes;
    return n;
  }

  std::size_t log_files() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(game / "veltrane_logs")) ++n;
    return n;
  }

  TempDir tmp;
  EnvGuard env;
  HttpTestServer server;
  fs::path game, java;
};

TEST_F(KilledInstallTest, TheLockRefusesUntilDeletedAndTheBackupsKeepTheUsersFolders) {
  // 1. Killed once the copy step has copied its first files.
  ChildRun killed = run_child(settings_file(100), "event progress 6 ");
  ASSERT_FALSE(killed.lines.empty());
  ASSERT_TRUE(killed.lines.back().starts_with("event progress 6 ")) << killed.lines.back();
  EXPECT_EQ(killed.status.signal, SIGKILL);
  ASSERT_TRUE(fs::exists(game / kInstallLockFile));
  EXPECT_TRUE(fs::exists(game / kProgressStateFile));
  EXPECT_EQ(backups_holding("mods", "old.jar", "old mod"), 1u);
  EXPECT_EQ(backups_holding("config", "user.toml", "user config"), 1u);
  std::size_t copied = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(game / "mods")) ++copied;
  EXPECT_GE(copied, 1u);
  EXPECT_LT(copied, std::size_t{kPackMods}) << "the copy step ran to its end before the kill";

  // 2. The lock file it left refuses the next run at once: no event, no log, nothing moved.
  const std::string lock_text = read_all(game / kInstallLockFile);
  const std::size_t logs_before = log_files();
  ChildRun refused = run_child(settings_file(0));
  EXPECT_EQ(refused.lines, std::vector<std::string>{std::string("outcome failed ") + kLockMessage});
  EXPECT_EQ(refused.status.code, 1);
  EXPECT_EQ(log_files(), logs_before);
  EXPECT_EQ(read_all(game / kInstallLockFile), lock_text);
  EXPECT_EQ(backups("mods").size(), 1u);

  // 3. Once the lock is deleted, the next run installs; nothing of the user's is lost.
  fs::remove(game / kInstallLockFile);
  ChildRun again = run_child(settings_file(0));
  ASSERT_FALSE(again.lines.empty());
  EXPECT_EQ(again.lines.back(), "outcome success Installation Complete!");
  EXPECT_EQ(again.status.code, 0);
  for (int i = 0; i < kPackMods; ++i) {
    std::string name = "mod-" + std::to_string(i) + ".jar";
    EXPECT_EQ(read_all(game / "mods" / name), pattern_bytes(20'000, i + 1)) << name;
  }
  EXPECT_FALSE(fs::exists(game / "mods/old.jar"));
  EXPECT_EQ(read_all(game / "config/pack.toml"), "new = true\n");
  EXPECT_EQ(backups_holding("mods", "old.jar", "old mod"), 1u);
  EXPECT_EQ(backups_holding("config", "user.toml", "user config"), 1u);
  EXPECT_EQ(backups("mods").size(), 2u);  // the old folder, then the killed run's partial copy
  EXPECT_EQ(read_all(game / "saves/World/level.dat"), "world");
  EXPECT_EQ(read_installed_version(game.string()), "1.4.2");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
  EXPECT_FALSE(fs::exists(game / kProgressStateFile));
  EXPECT_FALSE(fs::exists(tmp / "tmp" / "veltrane_work"));
}

}  // namespace
}  // namespace veltrane
