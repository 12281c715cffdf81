// A disk that fills up during the download, the extraction and the copy step. The folder that
// fills is a small tmpfs where the system lets the test mount one; otherwise a file-size limit
// for the process stands in for it, set when the step under test begins.
#include "support/full_disk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/runner/archive_download.hpp"
#include "core/installer/runner/operation_driver.hpp"
#include "core/installer/utils/install_lock.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"
#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;
constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t kRoom = 2 * MiB;

// Calls `at_step` when a step begins, on the operation's thread.
class StepHook : public RecordingSink {
 public:
  explicit StepHook(std::function<void(int)> at_step) : at_step_(std::move(at_step)) {}
  void emit(const std::string& event, const ProgressPayload& payload) override {
    if (payload.kind == "step") at_step_(payload.stepIndex);
    RecordingSink::emit(event, payload);
  }

 private:
  std::function<void(int)> at_step_;
};

// Calls `on_event` with every event, on the thread that sends it.
class ProgressHook : public RecordingSink {
 public:
  explicit ProgressHook(std::function<void(const ProgressPayload&)> on_event)
      : on_event_(std::move(on_event)) {}
  void emit(const std::string& event, const ProgressPayload& payload) override {
    on_event_(payload);
    RecordingSink::emit(event, payload);
  }

 private:
  std::function<void(const ProgressPayload&)> on_event_;
};

// Writes `file` until its volume has no room left.
void fill_volume(const fs::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const std::string block(64 * 1024, 'f');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
  }
  std::fclose(out);
}

// How many files there are in "extracted" folders below `root`.
int extracted_files(const fs::path& root) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().string().find("/extracted/") != std::string::npos)
      ++count;
  return count;
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.unset_proxies();
    env.set("HOME", tmp.mkdir("home").string());
    env.unset("APPDATA");
    java = tmp / "bin" / "java";
    write_script(java, "exit 0\n");
    server.serve("/version.txt", {.body = "1.4.2\n", .content_type = "text/plain"});
  }

  // The folder that fills up, mounted before anything is written into it.
  FullDisk& small_folder(const std::string& name) {
    disk = std::make_unique<FullDisk>(tmp.mkdir(name), kRoom);
    if (!disk->mounted())
      std::printf("no small volume (%s): a file-size limit stands in\n",
                  disk->why_not_mounted().c_str());
    return *disk;
  }

  InstallRequest request(const fs::path& game, const fs::path& archive) {
    InstallRequest r;
    auto& s = r.settings;
    s.minecraftDir = game.string();
    s.remoteVersionUrl = server.url("/version.txt");
    s.localArchivePath = archive.string();
    s.archivePassword = "unused";
    s.javaPath = java.string();
    s.stepDelayMs = 0;
    s.connectTimeoutSec = 5;
    s.downloadTimeoutSec = 5;
    return r;
  }

  // Runs the operation; without a small volume the file-size limit holds from step `step` on.
  InstallOutcome run_filling_at(const InstallRequest& r, int step) {
    auto sink = std::make_shared<StepHook>([this, step](int index) {
      if (index == step) disk->engage();
    });
    InstallOutcome outcome = run_operation(sink, r, std::make_shared<std::atomic<bool>>(false));
    disk->release();
    return outcome;
  }

  TempDir tmp;
  EnvGuard env;
  HttpTestServer server;
  fs::path java;
  std::unique_ptr<FullDisk> disk;  // after tmp: unmounted before the folder goes
};

TEST_F(FullDiskTest, ADownloadThatFillsTheDiskFailsAndLeavesNoArchive) {
  const std::string body = random_bytes(3 * MiB, 61);
  server.serve("/no-length.zip", {.body = body, .accept_ranges = false, .content_length = false});
  server.serve("/a.zip", {.body = body});
  server.start();
  FullDisk& full = small_folder("tmp");
  env.set("TMPDIR", (tmp / "tmp").string());

  struct Case {
    const char* path;
    bool needs_volume;  // the free-space check reads the volume's size
    std::string error;
  } cases[] = {
      // No length announced, so nothing to check first: the writes fail.
      {"/no-length.zip", false, full.failure_text()},
      // A known length is checked against the free space before anything is written.
      {"/a.zip", true, kNotEnoughSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.needs_volume && !full.mounted()) continue;
    OperationContext ctx = testing::make_operation_context(
        {.sink = std::make_shared<RecordingSink>(), .game_dir = tmp.mkdir("game")});
    ctx.request.settings.modpackUrl = server.url(c.path);
    ctx.request.settings.downloadTimeoutSec = 5;
    ctx.request.settings.connectTimeoutSec = 5;
    full.engage();
    StepResult result = download_archive(ctx);
    full.release();
    EXPECT_EQ(result, StepResult::failed("Failed to download archive: " + c.error));
    EXPECT_FALSE(ctx.archive_path);
    ASSERT_TRUE(ctx.work_dir);
    // Nothing is left to hold the space: the part file of the failed attempt is gone too.
    EXPECT_TRUE(fs::is_empty(*ctx.work_dir));
    fs::remove_all(*ctx.work_dir);  // room for the next case
  }
}

TEST_F(FullDiskTest, AnExtractionThatFillsTheDiskFailsTheRunAndTouchesNoGameFile) {
  server.start();
  const fs::path game = tmp.mkdir("game");
  tmp.write("game/mods/old.jar", "old mod");
  ASSERT_TRUE(write_version_marker(game.string(), "1.3.0"));
  FullDisk& full = small_folder("tmp");
  env.set("TMPDIR", (tmp / "tmp").string());
  // Small archive, large contents: the copy of the archive fits, its files do not. On the small
  // volume the stated sizes fit when the extraction checks them, and the volume fills up once
  // the first bytes are written; under the file-size limit the largest file is too large.
  std::vector<ZipItem> items = {{"mods/a.jar", std::string(700 * 1024, 'a')},
                                {"mods/b.jar", std::string(700 * 1024, 'b')},
                                {"config/pack.toml", "x = 1\n"}};
  if (!full.mounted()) items.push_back({"mods/c.jar", std::string(2200 * 1024, 'c')});
  write_zip(tmp / "pack.zip", items);

  InstallOutcome outcome;
  if (full.mounted()) {
    // The step's first progress event comes before the extraction begins; the second follows
    // its first chunk written.
    std::atomic<int> seen = 0;
    auto sink = std::make_shared<ProgressHook>([&](const ProgressPayload& p) {
      if (p.kind == "progress" && p.stepIndex == 3 && seen.fetch_add(1) == 1)
        fill_volume(tmp / "tmp" / "filler");
    });
    outcome = run_operation(sink, request(game, tmp / "pack.zip"),
                            std::make_shared<std::atomic<bool>>(false));
  } else {
    outcome = run_filling_at(request(game, tmp / "pack.zip"), 3);
  }
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_EQ(outcome.message, "Extraction failed. " + full.failure_text());
  EXPECT_EQ(read_all(game / "mods/old.jar"), "old mod");
  EXPECT_EQ(read_installed_version(game.string()), "1.3.0");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

TEST_F(FullDiskTest, AnArchiveStatingMoreThanAnyVolumeHoldsFailsBeforeAnythingIsExtracted) {
  server.start();
  env.set("TMPDIR", tmp.mkdir("tmp").string());
  const fs::path game = tmp.mkdir("game");
  tmp.write("game/mods/old.jar", "old mod");
  ASSERT_TRUE(write_version_marker(game.string(), "1.3.0"));

  // A few hundred bytes whose entries state 2^62 bytes.
  InstallOutcome outcome =
      run_operation(std::make_shared<RecordingSink>(), request(game, zip_fixture("huge_sizes.zip")),
                    std::make_shared<std::atomic<bool>>(false));
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_EQ(outcome.message, std::string("Extraction failed. ") + kNotEnoughSpace);
  EXPECT_EQ(extracted_files(tmp / "tmp"), 0);
  EXPECT_EQ(read_all(game / "mods/old.jar"), "old mod");
  EXPECT_EQ(read_installed_version(game.string()), "1.3.0");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

TEST_F(FullDiskTest, ACopyThatFillsTheDiskFailsTheRunAndKeepsTheUsersFolders) {
  server.start();
  env.set("TMPDIR", tmp.mkdir("tmp").string());
  write_zip(tmp / "pack.zip", {{"mods/new-a.jar", std::string(1200 * 1024, 'a')},
                               {"mods/new-b.jar", std::string(1200 * 1024, 'b')},
                               {"mods/new-c.jar", std::string(2500 * 1024, 'c')},
                               {"config/pack.toml", "x = 1\n"},
                               {"forge-installer.jar", "jar"}});
  FullDisk& full = small_folder("game");
  const fs::path game = tmp / "game";
  tmp.write("game/mods/old.jar", "old mod");
  tmp.write("game/config/user.toml", "user config");
  tmp.write("game/saves/World/level.dat", "world");
  ASSERT_TRUE(write_version_marker(game.string(), "1.3.0"));

  InstallOutcome outcome = run_filling_at(request(game, tmp / "pack.zip"), 6);
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_TRUE(outcome.message.starts_with("Failed to copy new-")) << outcome.message;
  EXPECT_TRUE(outcome.message.ends_with(": " + full.failure_text())) << outcome.message;

  // The user's folders are whole in their backups; the world and the marker are untouched.
  std::vector<fs::path> mods, config;
  for (const auto& e : fs::directory_iterator(game)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("mods_backup_")) mods.push_back(e.path());
    if (name.starts_with("config_backup_")) config.push_back(e.path());
  }
  ASSERT_EQ(mods.size(), 1u);
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(read_all(mods[0] / "old.jar"), "old mod");
  EXPECT_EQ(read_all(config[0] / "user.toml"), "user config");
  EXPECT_EQ(read_all(game / "saves/World/level.dat"), "world");
  EXPECT_EQ(read_installed_version(game.string()), "1.3.0");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

}  // namespace
}  // namespace veltrane
