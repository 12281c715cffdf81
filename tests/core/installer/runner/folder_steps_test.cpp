/*
 * Tests for the installer's folder steps: backing up existing pack folders, copying pack folders
 * from the extracted archive, overwriting the options files, writing the installed-version marker,
 * and cleaning up temporary files. A fixture builds an OperationContext over a temporary game
 * folder, with TMPDIR pointed at a second temporary folder, a shared cancel flag and a
 * RecordingSink as the app handle. Each test sets the current step, the extracted folder or the
 * settings, calls one step function, and then checks the files on disk and the recorded events.
 * Events are compared after summarise reduces them to kind, step, message, step percent and
 * overall percent.
 */
#include "core/installer/runner/folder_steps.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "support/cancelling_sink.hpp"
#include "support/env_guard.hpp"
#include "support/event_summary.hpp"
#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Ev;
using testing::logs;
using testing::read_all;
using testing::RecordingSink;
using testing::summarise;
using testing::TempDir;

// Sorting makes the listing order fixed, so tests can check entries by position; backup names such
// as config_backup_… sort before mods_backup_…, options.txt and saves.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FolderSteps : public ::testing::Test {
 protected:
  // TMPDIR goes to tmp_ so the work root made by the steps lands inside a test folder that cleanup
  // tests can inspect. The log file name and timestamp are fixed strings, so the context never
  // depends on the clock.
  FolderSteps() {
    env_.set("TMPDIR", tmp_.str());
    fs::create_directories(game_);
    ctx_ = testing::make_operation_context({.game_dir = game_,
                                            .log_file = "install_20240131_142501.log",
                                            .timestamp = "20240131_142501",
                                            .cancel_flag = cancel_});
    use_sink(std::make_shared<RecordingSink>());
  }

  // Keeps a typed pointer for assertions while the context holds the same sink as its app handle.
  // Any test that swaps sinks must come through here, or the assertions would read a sink the step
  // never wrote to.
  void use_sink(std::shared_ptr<RecordingSink> sink) {
    sink_ = sink;
    ctx_.app_handle = std::move(sink);
  }
  // The context as the copy step sees it: step 6 begun, the archive extracted.
  void at_step(std::uint8_t step) { ctx_.current_step = step; }
  void with_extracted() {
    fs::create_directories(extracted_);
    ctx_.extracted_dir = extracted_;
  }

  // Declaration order matters: game_ and extracted_ are built from dir_, and members are
  // initialised in the order they are declared.
  TempDir dir_;
  TempDir tmp_;
  testing::EnvGuard env_;
  fs::path game_ = dir_ / "game";
  fs::path extracted_ = dir_ / "run/extracted";
  // Shared so that tests and a CancellingSink can flip the same flag the context reads.
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<RecordingSink> sink_;
  OperationContext ctx_;
};

// ---- Backup ----

TEST_F(FolderSteps, BackupWithNoPackFolderSendsTwoEventsOnly) {
  // With no mods or config folder present, only the opening and closing progress events are
  // expected. For step 5 the overall percent runs from 40 to 49.
  at_step(5);
  EXPECT_EQ(backup_existing_folders(ctx_), StepResult::ok());
  EXPECT_THAT(summarise(sink_->events()),
              ElementsAre(Ev{"progress", 5, "Backing up existing folders...", std::nullopt, 40},
                          Ev{"progress", 5, "Backup complete.", 100, 49}));
}

// Each pass uses a fresh game folder and sink, so the two step numberings cannot see each other's
// backups or events.
TEST_F(FolderSteps, BackupMovesEachPackFolderAsideAndKeepsItsContents) {
  struct Op {
    std::uint8_t total, step;
    int start, end;
  } ops[] = {{10, 5, 40, 49}, {5, 2, 20, 39}};  // install step 5, uninstall step 2
  for (const auto& op : ops) {
    TempDir game_dir;
    use_sink(std::make_shared<RecordingSink>());
    ctx_.request.settings.minecraftDir = game_dir.str();
    ctx_.total_steps = op.total;
    at_step(op.step);
    game_dir.write("mods/user-mod.jar", "jar bytes");
    game_dir.write("config/deep/user.toml", "tuned");
    game_dir.write("saves/World/level.dat", "world");
    game_dir.write("options.txt", "user options");

    // Only the pack folders mods and config are renamed, with a timestamp suffix. options.txt and
    // saves stay in place, and each moved folder keeps its nested files.
    EXPECT_EQ(backup_existing_folders(ctx_), StepResult::ok());
    std::vector<std::string> names = names_in(game_dir.path());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(config_backup_\d{8}_\d{6})"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(mods_backup_\d{8}_\d{6})"))) << names[1];
    EXPECT_EQ(names[2], "options.txt");
    EXPECT_EQ(names[3], "saves");
    EXPECT_EQ(read_all(game_dir / names[1] / "user-mod.jar"), "jar bytes");
    EXPECT_EQ(read_all(game_dir / names[0] / "deep/user.toml"), "tuned");
    EXPECT_EQ(read_all(game_dir / "saves/World/level.dat"), "world");

    // The logs show mods backed up before config. Each log line gives the full new path, which is
    // matched against the name found on disk.
    EXPECT_THAT(logs(*sink_), ElementsAre("Backed up mods -> " + (game_dir / names[1]).string(),
                                          "Backed up config -> " + (game_dir / names[0]).string()));
    auto progress = summarise(sink_->of_kind("progress"));
    EXPECT_THAT(progress, ElementsAre(Ev{"progress", op.step, "Backing up existing folders...",
                                         std::nullopt, op.start},
                                      Ev{"progress", op.step, "Backup complete.", 100, op.end}));
  }
}

// The pre-made backups cover one second before now and two seconds after it, so a clock tick
// during the test still finds each likely name taken.
TEST_F(FolderSteps, BackupNeverMergesIntoAnEarlierBackupOfTheSameSecond) {
  at_step(5);
  dir_.write("game/mods/new.jar", "second");
  // Every name a backup could get around now is taken by an earlier backup already.
  auto now = std::chrono::system_clock::now();
  for (int s = -1; s <= 2; ++s) {
    std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    dir_.write(std::string("game/mods_backup_") + stamp + "/new.jar", "first");
  }
  // After the backup, game_ holds only the four earlier folders plus one new one. Reading new.jar
  // in every entry works only because mods itself has been moved away.
  EXPECT_EQ(backup_existing_folders(ctx_), StepResult::ok());
  int firsts = 0, seconds = 0;
  for (const auto& name : names_in(game_)) {
    std::string content = read_all(game_ / name / "new.jar");
    firsts += content == "first";
    seconds += content == "second";
  }
  // Four folders still say "first", so no earlier backup was overwritten or merged into. Exactly
  // one says "second", so the new backup got a name of its own.
  EXPECT_EQ(firsts, 4);
  EXPECT_EQ(seconds, 1);
  EXPECT_FALSE(fs::exists(game_ / "mods"));
}

TEST_F(FolderSteps, BackupStopsAtACancelAndLeavesEarlierFoldersMoved) {
  at_step(5);
  dir_.write("game/mods/a.jar", "a");
  dir_.write("game/config/b.toml", "b");
  // The sink is built with the cancel flag, the text "Backed up mods -> " and the kind "log". The
  // expected results show a cancel after mods is moved and before config is touched.
  use_sink(std::make_shared<testing::CancellingSink>(cancel_, "Backed up mods -> ", "log"));
  EXPECT_EQ(backup_existing_folders(ctx_), StepResult::cancelled());
  EXPECT_FALSE(fs::exists(game_ / "mods"));
  EXPECT_EQ(read_all(game_ / "config/b.toml"), "b");
  EXPECT_EQ(logs(*sink_).size(), 1u);
  EXPECT_EQ(sink_->of_kind("progress").size(), 1u);  // no "Backup complete."
}

// Sets the immutable attribute on a folder for the lifetime of the guard, which makes every
// rename and creation in it fail, even for root. Not every file system offers it.
class ImmutableFolder {
 public:
  // fd_ stays negative if the open fails. active_ becomes true only when the set call succeeds,
  // which usually needs the CAP_LINUX_IMMUTABLE capability.
  explicit ImmutableFolder(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  // The flag is cleared only when this guard set it, so a folder it never changed is left alone.
  // The guard lives in the test body, so it is destroyed before the fixture's TempDir members try
  // to delete the folder.
  ~ImmutableFolder() {
    int flags = 0;
    if (active_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
};

// Freezing game_ makes the rename of mods fail. The message must start with the folder name and
// carry more text after the prefix, and mods must be left where it was.
TEST_F(FolderSteps, BackupFailureNamesTheFolderAndLosesNothing) {
  at_step(5);
  dir_.write("game/mods/a.jar", "a");
  ImmutableFolder frozen(game_);
  if (!frozen.active()) GTEST_SKIP() << "the file system cannot make a folder immutable";
  StepResult result = backup_existing_folders(ctx_);
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_THAT(result.message, ::testing::StartsWith("Failed to back up mods: "));
  EXPECT_GT(result.message.size(), std::string("Failed to back up mods: ").size());
  EXPECT_EQ(read_all(game_ / "mods/a.jar"), "a");
  EXPECT_EQ(sink_->of_kind("progress").size(), 1u);  // no "Backup complete."
}

// ---- Copy New Files ----

TEST_F(FolderSteps, CopyBringsThePackFoldersOverAndDeletesNothing) {
  at_step(6);
  with_extracted();
  dir_.write("run/extracted/mods/a.jar", std::string(3000, 'a'));
  dir_.write("run/extracted/mods/lib/b.jar", std::string(1000, 'b'));
  dir_.write("run/extracted/config/deep/er/c.toml", "new config");
  dir_.write("run/extracted/kubejs/empty.js", "");
  dir_.write("run/extracted/options.txt", "top-level files are not copied here");
  dir_.write("run/extracted/saves/World/level.dat", "not a pack folder");
  fs::path outside = dir_.write("outside/secret", "outside");
  // Links are checked with symlink_status below, so a copied link would be caught even if its
  // target were missing.
  fs::create_symlink(outside, extracted_ / "mods/link.jar");
  fs::create_directory_symlink(dir_ / "outside", extracted_ / "config/linked");
  for (int i = 0; i < 60; ++i)  // enough files for the copies to overlap
    dir_.write("run/extracted/mods/many/d" + std::to_string(i % 7) + "/f" + std::to_string(i),
               std::string(static_cast<size_t>(i) * 37, 'f'));
  // These user files test the merge. user-extra.jar has no counterpart in the archive and must
  // survive, while c.toml has one and must be overwritten.
  dir_.write("game/mods/user-extra.jar", "kept");
  dir_.write("game/config/deep/er/c.toml", "old config");

  EXPECT_EQ(copy_new_files(ctx_), StepResult::ok());
  EXPECT_EQ(read_all(game_ / "mods/a.jar"), std::string(3000, 'a'));
  EXPECT_EQ(read_all(game_ / "mods/lib/b.jar"), std::string(1000, 'b'));
  EXPECT_EQ(read_all(game_ / "config/deep/er/c.toml"), "new config");
  EXPECT_TRUE(fs::is_regular_file(game_ / "kubejs/empty.js"));
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(fs::file_size(game_ / "mods/many" / ("d" + std::to_string(i % 7)) /
                            ("f" + std::to_string(i))),
              static_cast<std::uintmax_t>(i) * 37);
  EXPECT_EQ(read_all(game_ / "mods/user-extra.jar"), "kept");
  EXPECT_FALSE(fs::exists(game_ / "options.txt"));
  EXPECT_FALSE(fs::exists(game_ / "saves"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "mods/link.jar")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_ / "config/linked")));

  // Logs come one per pack folder, in the order mods, config, kubejs.
  EXPECT_THAT(logs(*sink_), ElementsAre("Copied mods", "Copied config", "Copied kubejs"));
  auto progress = summarise(sink_->of_kind("progress"));
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), (Ev{"progress", 6, "Copy complete.", 100, 59}));
  int last = 0;
  // Every event except the last must be "Copying files..." with a strictly rising step percent.
  // Its overall percent must equal compute_overall_percent for step 6 of 10.
  for (size_t i = 0; i + 1 < progress.size(); ++i) {
    const Ev& e = progress[i];
    EXPECT_EQ(e.message, "Copying files...");
    ASSERT_TRUE(e.percent);
    EXPECT_GT(*e.percent, last) << "an event must raise the percent";
    EXPECT_EQ(e.overall, compute_overall_percent(10, 6, static_cast<std::uint8_t>(*e.percent)));
    last = *e.percent;
  }
  EXPECT_EQ(last, 100);  // the last file always tells
}

// The expected percents are the floor of the share copied so far. By bytes, four 10-byte files
// give 25, 50, 75 and 100. When all files are empty the share goes by count, so three files give
// 33, 66 and 100.
TEST_F(FolderSteps, CopyEventsFollowTheCopiedShare) {
  // A pause after each file lets more than 40 ms pass between files, so every rise is sent.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> files;
    std::vector<int> percents;
  } cases[] = {
      {"by bytes",
       {{"mods/a", 10}, {"mods/b", 10}, {"mods/c", 10}, {"mods/d", 10}},
       {25, 50, 75, 100}},
      {"by file count when all are empty",
       {{"mods/a", 0}, {"mods/b", 0}, {"mods/c", 0}},
       {33, 66, 100}},
      {"no event without a rise",
       {{"mods/big", 1000}, {"config/x", 1}, {"config/y", 1}, {"config/z", 1}},
       {99, 100}},
  };
  for (const auto& c : cases) {
    TempDir run;
    use_sink(std::make_shared<RecordingSink>());
    ctx_.request.settings.ioThrottleMs = 45;
    ctx_.extracted_dir = run.path();
    for (const auto& [name, size] : c.files) run.write(name, std::string(size, 'x'));
    EXPECT_EQ(copy_new_files(ctx_), StepResult::ok()) << c.what;
    std::vector<int> percents;
    for (const auto& e : sink_->of_kind("progress"))
      if (e.statusMessage == "Copying files...") percents.push_back(*e.stepProgress);
    EXPECT_EQ(percents, c.percents) << c.what;
  }
}

// A folder with no pack folders produces no "Copying files..." events, only the closing event at
// 100 with overall 59.
TEST_F(FolderSteps, CopyWithoutPackFoldersOnlyCompletes) {
  at_step(6);
  with_extracted();
  dir_.write("run/extracted/readme.txt", "x");
  EXPECT_EQ(copy_new_files(ctx_), StepResult::ok());
  EXPECT_THAT(summarise(sink_->events()),
              ElementsAre(Ev{"progress", 6, "Copy complete.", 100, 59}));
}

// With no extracted folder, the step fails with a fixed text.
TEST_F(FolderSteps, CopyFailures) {
  at_step(6);
  // Nothing extracted.
  EXPECT_EQ(copy_new_files(ctx_), StepResult::failed("Nothing extracted to copy"));

  // The game folder cannot be created: its parent is a file.
  with_extracted();
  dir_.write("run/extracted/mods/a.jar", "a");
  fs::path blocker = dir_.write("blocker", "file");
  // A game folder under a regular file cannot be created. The events check below covers both
  // calls: neither sent anything, so these checks come before any progress.
  ctx_.request.settings.minecraftDir = (blocker / "game").string();
  StepResult no_game = copy_new_files(ctx_);
  EXPECT_EQ(no_game.kind, StepResult::Kind::Failed);
  EXPECT_FALSE(no_game.message.empty());
  EXPECT_TRUE(sink_->events().empty());
}

// mods is copied and logged before config fails. The user's file named config keeps its content,
// and the step reports failure instead of replacing it.
TEST_F(FolderSteps, CopyIntoAPackFolderThatIsAFileFailsWithoutTouchingIt) {
  at_step(6);
  with_extracted();
  dir_.write("run/extracted/mods/a.jar", "a");
  dir_.write("run/extracted/config/b.toml", "b");
  dir_.write("game/config", "the user's file named config");
  StepResult result = copy_new_files(ctx_);
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_FALSE(result.message.empty());
  EXPECT_EQ(read_all(game_ / "config"), "the user's file named config");
  EXPECT_EQ(read_all(game_ / "mods/a.jar"), "a");
  EXPECT_THAT(logs(*sink_), ElementsAre("Copied mods"));
}

// A folder sits where the archive has the file sub/a.jar. The failure names the path relative to
// the pack folder, the user's folder keeps its contents, and "Copied mods" is never logged.
TEST_F(FolderSteps, CopyOntoAFolderNamesTheFileAndKeepsTheFolder) {
  at_step(6);
  with_extracted();
  for (int i = 0; i < 40; ++i) dir_.write("run/extracted/mods/m" + std::to_string(i) + ".jar", "m");
  dir_.write("run/extracted/mods/sub/a.jar", "new");
  dir_.write("game/mods/sub/a.jar/inside.txt", "user data");
  StepResult result = copy_new_files(ctx_);
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_THAT(result.message, ::testing::StartsWith("Failed to copy sub/a.jar: "));
  EXPECT_EQ(read_all(game_ / "mods/sub/a.jar/inside.txt"), "user data");
  EXPECT_TRUE(logs(*sink_).empty());
}

// The sink raises the cancel flag on a "Copying files..." event. With 200 files, some but not all
// of mods is copied, and config is never started.
TEST_F(FolderSteps, CopyStopsAtACancelAndKeepsWhatIsCopied) {
  at_step(6);
  with_extracted();
  for (int i = 0; i < 200; ++i)
    dir_.write("run/extracted/mods/m" + std::to_string(i) + ".jar", std::string(100, 'm'));
  dir_.write("run/extracted/config/c.toml", "c");
  use_sink(std::make_shared<testing::CancellingSink>(cancel_, "Copying files..."));
  EXPECT_EQ(copy_new_files(ctx_), StepResult::cancelled());
  EXPECT_GE(count_files(game_ / "mods"), 1u);
  EXPECT_LT(count_files(game_ / "mods"), 200u);
  EXPECT_FALSE(fs::exists(game_ / "config"));
  EXPECT_TRUE(logs(*sink_).empty());
  for (const auto& e : sink_->events()) EXPECT_NE(e.statusMessage, "Copy complete.");
}

// ---- Overwrite Options ----

TEST_F(FolderSteps, OverwriteOptionsCopiesWhatTheArchiveHasAtItsTop) {
  struct Case {
    const char* what;
    std::vector<std::string> archive_files;
    std::vector<std::string> expected_logs;
  } cases[] = {
      {"both",
       {"options.txt", "servers.dat"},
       {"options.txt overwritten", "servers.dat overwritten"}},
      {"options only", {"options.txt"}, {"options.txt overwritten"}},
      {"neither", {}, {"No options files found in archive; skipping."}},
      {"only in a sub-folder",
       {"mods/options.txt"},
       {"No options files found in archive; skipping."}},
  };
  for (const auto& c : cases) {
    TempDir game, run;
    use_sink(std::make_shared<RecordingSink>());
    ctx_.request.settings.minecraftDir = game.str();
    ctx_.extracted_dir = run.path();
    game.write("options.txt", "old");
    for (const auto& f : c.archive_files) run.write(f, "archive " + f);

    EXPECT_EQ(overwrite_options(ctx_), StepResult::ok()) << c.what;
    EXPECT_EQ(logs(*sink_), c.expected_logs) << c.what;
    // The game's existing options.txt is replaced only when the archive has one; otherwise it
    // still reads "old".
    bool has_options = std::find(c.archive_files.begin(), c.archive_files.end(), "options.txt") !=
                       c.archive_files.end();
    EXPECT_EQ(read_all(game / "options.txt"), has_options ? "archive options.txt" : "old")
        << c.what;
    auto events = summarise(sink_->events());
    EXPECT_EQ(events.front(), (Ev{"step", 8, "Overwrite Options", 0, 70})) << c.what;
    EXPECT_EQ(events.back(), (Ev{"progress", 8, "Options updated.", 100, 79})) << c.what;
  }
}

// The failure texts are fixed and carry no system message. options.txt is written before
// servers.dat, so it is already new when the write to servers.dat fails on the existing folder.
TEST_F(FolderSteps, OverwriteOptionsFailuresUseFixedTexts) {
  with_extracted();
  dir_.write("run/extracted/options.txt", "new options");
  dir_.write("run/extracted/servers.dat", "new servers");
  dir_.mkdir("game/servers.dat/kept");
  StepResult result = overwrite_options(ctx_);
  EXPECT_EQ(result, StepResult::failed("Failed to write servers.dat"));
  EXPECT_EQ(read_all(game_ / "options.txt"), "new options");
  EXPECT_TRUE(fs::is_directory(game_ / "servers.dat/kept"));

  fs::remove(game_ / "options.txt");
  // A folder at options.txt makes the first write fail, so the failure now names options.txt.
  dir_.mkdir("game/options.txt");
  EXPECT_EQ(overwrite_options(ctx_), StepResult::failed("Failed to write options.txt"));

  // With no extracted folder, the step fails with a fixed text.
  ctx_.extracted_dir.reset();
  EXPECT_EQ(overwrite_options(ctx_), StepResult::failed("Nothing extracted"));
}

// ---- Frames of steps 8 and 9 ----

TEST_F(FolderSteps, OptionsAndVersionStepsHonourCancelAndSkip) {
  struct Case {
    StepResult (*step)(OperationContext&);
    std::uint8_t index;
    const char* skip_line;
  } cases[] = {
      {overwrite_options, 8, "Skipping step 8: Overwrite Options (user requested)"},
      {record_installed_version, 9, "Skipping step 9: Write Installed Version (user requested)"},
  };
  with_extracted();
  dir_.write("run/extracted/options.txt", "new");
  ctx_.online_version = "1.0";
  // With the flag set, the step returns cancelled before it sends anything, not even its step
  // event. With its index in skip_set, it still becomes the current step and logs one skip line,
  // but sends no progress.
  for (const auto& c : cases) {
    use_sink(std::make_shared<RecordingSink>());
    cancel_->store(true);
    EXPECT_EQ(c.step(ctx_), StepResult::cancelled());
    EXPECT_TRUE(sink_->events().empty());
    cancel_->store(false);

    ctx_.skip_set = {c.index};
    EXPECT_EQ(c.step(ctx_), StepResult::ok());
    EXPECT_EQ(ctx_.current_step, c.index);
    EXPECT_THAT(logs(*sink_), ElementsAre(c.skip_line));
    EXPECT_TRUE(sink_->of_kind("progress").empty());
    ctx_.skip_set.clear();
  }
  // Neither a cancelled nor a skipped run wrote options.txt or the version marker.
  EXPECT_FALSE(fs::exists(game_ / "options.txt"));
  EXPECT_FALSE(fs::exists(game_ / "veltraneversion.qvtx"));
}

// ---- Write Installed Version ----

TEST_F(FolderSteps, VersionMarkerHoldsTheVersionWhileTheLogShowsItsDisplayForm) {
  struct Case {
    const char* online;
    const char* channel;
    const char* marker;  // nullptr: no marker written
    std::vector<std::string> logs;
  } cases[] = {
      {"1.2.3", "release", "1.2.3\n", {"Wrote veltraneversion.qvtx = 1.2.3"}},
      {" 1.2.3 ", "beta", "1.2.3\n", {"Wrote veltraneversion.qvtx = BETA-1.2.3"}},
      {"", "release", nullptr, {}},
  };
  // The marker stores the trimmed version followed by a newline. Only the log uses the display
  // form, so " 1.2.3 " on the beta channel becomes "BETA-1.2.3" in the log and "1.2.3\n" in the
  // file. An empty version writes no marker and no log, yet the step still ends with its final
  // progress event.
  for (const auto& c : cases) {
    TempDir game;
    use_sink(std::make_shared<RecordingSink>());
    ctx_.request.settings.minecraftDir = game.str();
    ctx_.request.settings.archiveChannel = c.channel;
    ctx_.online_version = c.online;
    EXPECT_EQ(record_installed_version(ctx_), StepResult::ok()) << c.online;
    fs::path marker = game / "veltraneversion.qvtx";
    if (c.marker)
      EXPECT_EQ(read_all(marker), c.marker);
    else
      EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(logs(*sink_), c.logs);
    EXPECT_EQ(summarise(sink_->events()).back(),
              (Ev{"progress", 9, "Version marker written.", 100, 89}));
  }
}

// When the game folder cannot be created, the step fails with a non-empty message and sends no
// progress.
TEST_F(FolderSteps, VersionMarkerFailureCarriesTheSystemText) {
  fs::path blocker = dir_.write("blocker", "file");
  ctx_.request.settings.minecraftDir = (blocker / "game").string();
  ctx_.online_version = "1.2.3";
  StepResult result = record_installed_version(ctx_);
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_FALSE(result.message.empty());
  EXPECT_TRUE(sink_->of_kind("progress").empty());
}

// ---- Cleanup ----

TEST_F(FolderSteps, CleanupRemovesTheRunTheWorkRootAndTheProgressFile) {
  // The whole veltrane_work root is expected to go, including an older run folder this context
  // never knew about. The game's saves must stay untouched.
  auto run = new_run_dir();
  ASSERT_TRUE(run);
  fs::path old_run = tmp_.mkdir("veltrane_work/run_20200101_000000/extracted/mods");
  dir_.write("game/saves/World/level.dat", "world");
  fs::create_directories(*run / "extracted/mods");
  std::ofstream(*run / "modpack.zip") << "zip";
  std::ofstream(*run / "modpack.zip.part") << "part";
  ctx_.work_dir = *run;
  ctx_.archive_path = *run / "modpack.zip";
  ctx_.extracted_dir = *run / "extracted";

  EXPECT_EQ(cleanup_temporary_files(ctx_), StepResult::ok());
  EXPECT_FALSE(fs::exists(tmp_ / "veltrane_work"));
  EXPECT_FALSE(fs::exists(game_ / "veltrane_progress.json"));
  EXPECT_EQ(read_all(game_ / "saves/World/level.dat"), "world");
  // Cleanup is the last step, so its final progress event carries overall 100.
  EXPECT_THAT(summarise(sink_->events()),
              ElementsAre(Ev{"step", 10, "Cleanup", 0, 90},
                          Ev{"log", 10, "Temporary files cleaned up", std::nullopt, 90},
                          Ev{"progress", 10, "Cleanup complete.", 100, 100}));
}

// No work folder, archive or extracted folder is set, yet the work root is still removed.
TEST_F(FolderSteps, CleanupWithNothingKnownStillClearsTheWorkRoot) {
  tmp_.mkdir("veltrane_work/run_20200101_000000");
  cancel_->store(true);  // the last step does not look at the flag
  EXPECT_EQ(cleanup_temporary_files(ctx_), StepResult::ok());
  EXPECT_FALSE(fs::exists(tmp_ / "veltrane_work"));
  EXPECT_FALSE(fs::exists(game_ / "veltrane_progress.json"));
}

}  // namespace
}  // namespace veltrane
