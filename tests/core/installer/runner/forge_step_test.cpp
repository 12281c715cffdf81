/*
 * Tests run_forge_installer, the step that copies the configured Forge installer jar out of the
 * extracted archive into the game folder and runs it with Java. The step reports step, progress
 * and log events to a recording sink. The ForgeStep fixture builds an operation context around a
 * temporary folder and stands a shell script in for Java; the script records its arguments and
 * working folder. Each test then checks the step result, the files left behind and the summarised
 * events. Other tests cover the pure tick rule next_forge_percent, cancelling while a pipe stays
 * open, the early exits and the failure texts.
 */
#include "core/installer/runner/forge_step.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/platform/executables.hpp"
#include "support/cancelling_sink.hpp"
#include "support/env_guard.hpp"
#include "support/event_summary.hpp"
#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::Ev;
using testing::logs;
using testing::read_all;
using testing::RecordingSink;
using testing::summarise;
using testing::TempDir;
using testing::write_script;

// The log line expected in place of the installer's own output when showForgeInstallerLogs is
// false.
constexpr const char* kSuppressedLine =
    "Forge installer running (output suppressed; enable in Settings -> Advanced to show).";

class ForgeStep : public ::testing::Test {
 protected:
  ForgeStep() {
    fs::create_directories(game_);
    dir_.write("run/extracted/installers/forge-installer.jar", "jar bytes");
    // The cancel flag is shared with the context, so a test cancels the step by storing true in
    // cancel_.
    ctx_ = testing::make_operation_context({.game_dir = game_,
                                            .log_file = "install_20240131_142501.log",
                                            .timestamp = "20240131_142501",
                                            .cancel_flag = cancel_,
                                            .extracted_dir = dir_ / "run/extracted"});
    use_sink(std::make_shared<RecordingSink>());
    auto& s = ctx_.request.settings;
    s.installForge = true;
    s.forgeInstallerName = "forge-installer.jar";
    s.javaPath = java_.string();
    // Output is suppressed by default; tests that check the installer's lines turn it on.
    s.showForgeInstallerLogs = false;
  }

  // Keeps sink_ and the context's app_handle on the same sink; loops call it to start each round
  // with no recorded events.
  void use_sink(std::shared_ptr<RecordingSink> sink) {
    sink_ = sink;
    ctx_.app_handle = std::move(sink);
  }
  // The stand-in for Java: records its arguments and working folder, then runs `body`.
  void java_does(const std::string& body) {
    // The script overwrites record_ with one argument per line, then appends its working folder,
    // so the file reads "-jar", the jar path, "--installClient", then the folder.
    write_script(java_, "printf '%s\\n' \"$@\" > '" + record_.string() + "'\npwd >> '" +
                            record_.string() + "'\n" + body);
  }
  // The events with the creeping "Installing Forge..." ticks (percent above 25) left out.
  std::vector<Ev> events_without_ticks() const {
    // Ticks are left out because how many occur depends on timing.
    std::vector<Ev> out;
    for (const Ev& e : summarise(sink_->events()))
      if (!(e.message == "Installing Forge..." && e.percent > 25)) out.push_back(e);
    return out;
  }
  // The first "Installing Forge..." event at 25 is the start of the wait, not a tick, so only
  // percents above 25 are kept.
  std::vector<int> tick_percents() const {
    std::vector<int> out;
    for (const Ev& e : summarise(sink_->events()))
      if (e.message == "Installing Forge..." && e.percent > 25) out.push_back(*e.percent);
    return out;
  }

  // game_, java_ and record_ are built from dir_, so dir_ must be declared first.
  TempDir dir_;
  fs::path game_ = dir_ / "game";
  fs::path java_ = dir_ / "jdk/bin/java";
  fs::path record_ = dir_ / "record";
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<RecordingSink> sink_;
  OperationContext ctx_;
};

TEST_F(ForgeStep, RunsTheCopiedJarInTheGameFolderWithOutputSuppressed) {
  java_does("echo 'this goes nowhere'\necho 'nor this' >&2\nexit 0\n");
  // The padding around the name is trimmed before the jar is looked up and copied.
  ctx_.request.settings.forgeInstallerName = "  forge-installer.jar  ";
  EXPECT_EQ(run_forge_installer(ctx_), StepResult::ok());

  fs::path jar = game_ / "forge-installer.jar";
  EXPECT_EQ(read_all(jar), "jar bytes");
  // The working folder is compared in canonical form, so a symlinked temporary folder still
  // matches what pwd prints.
  EXPECT_EQ(read_all(record_),
            "-jar\n" + jar.string() + "\n--installClient\n" + fs::canonical(game_).string() + "\n");
  // Log events carry no percent and sit at overall 60, the start of step 7. The progress events at
  // 10, 25 and 100 give overall 61, 62 and 69.
  EXPECT_THAT(
      events_without_ticks(),
      ElementsAre(Ev{"step", 7, "Install Forge", 0, 60},
                  Ev{"progress", 7, "Preparing Forge setup...", 10, 61},
                  Ev{"log", 7, "Copied Forge installer to " + jar.string(), std::nullopt, 60},
                  Ev{"log", 7, "Running Forge installer.", std::nullopt, 60},
                  Ev{"log", 7, kSuppressedLine, std::nullopt, 60},
                  Ev{"progress", 7, "Installing Forge...", 25, 62},
                  Ev{"progress", 7, "Forge installed.", 100, 69}));
}

TEST_F(ForgeStep, LogsTheInstallersLinesOutputFirstThenErrors) {
  // Error lines are written before output here, yet the log lists all output lines first, then the
  // error lines.
  ctx_.request.settings.showForgeInstallerLogs = true;
  // Error lines are written first and the output comes in pieces: the order in the log is fixed
  // all the same.
  java_does(
      "printf 'err one\\r\\n' >&2\n"
      "printf 'line one\\r\\n\\r\\n   padded   \\r\\n'\n"
      "sleep 0.3\n"
      "printf '\\377bad byte\\n\\n  \\nlast without end'\n"
      "printf 'err two\\n' >&2\n"
      "exit 0\n");
  EXPECT_EQ(run_forge_installer(ctx_), StepResult::ok());
  auto lines = logs(*sink_);
  auto first = std::find(lines.begin(), lines.end(), "Running Forge installer.");
  ASSERT_NE(first, lines.end());
  // CRLF endings, blank lines and surrounding spaces are dropped. An invalid byte becomes U+FFFD,
  // and a last line without a newline is still logged.
  EXPECT_EQ(std::vector<std::string>(first + 1, lines.end()),
            (std::vector<std::string>{"line one", "padded",
                                      "\xEF\xBF\xBD"
                                      "bad byte",
                                      "last without end", "err one", "err two"}));
  EXPECT_EQ(summarise(sink_->events()).back(), (Ev{"progress", 7, "Forge installed.", 100, 69}));
}

TEST_F(ForgeStep, NonZeroExitFailsAndTheJarStays) {
  // Exit statuses are 8 bits, so 3010 reaches the step as 3010 % 256 = 194; both codes are
  // non-zero.
  for (int code : {1, 3010}) {
    use_sink(std::make_shared<RecordingSink>());
    ctx_.request.settings.showForgeInstallerLogs = true;
    java_does("echo 'Something went wrong'\nexit " + std::to_string(code % 256) + "\n");
    EXPECT_EQ(run_forge_installer(ctx_), StepResult::failed("Forge installer failed")) << code;
    // The installer's output is logged before the failure is returned, and a failed run leaves the
    // copied jar in place.
    EXPECT_EQ(logs(*sink_).back(), "Something went wrong");
    EXPECT_TRUE(fs::exists(game_ / "forge-installer.jar"));
    for (const auto& e : sink_->events()) EXPECT_NE(e.statusMessage, "Forge installed.");
  }
}

TEST_F(ForgeStep, PercentCreepsOnePointPerTickWhileTheInstallerWorks) {
  java_does("sleep 1\nexit 0\n");
  EXPECT_EQ(run_forge_installer(ctx_), StepResult::ok());
  std::vector<int> ticks = tick_percents();
  // The ticks must count up from 26 with no gaps. Each "Installing Forge..." event's overall
  // percent must match compute_overall_percent for step 7 of 10.
  ASSERT_FALSE(ticks.empty());  // a second holds at least one tick interval and a poll
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], 26 + static_cast<int>(i));
  for (const Ev& e : summarise(sink_->events()))
    if (e.message == "Installing Forge...") {
      EXPECT_EQ(e.overall, compute_overall_percent(10, 7, static_cast<std::uint8_t>(*e.percent)));
    }
}

TEST_F(ForgeStep, TickRuleStopsAt96) {
  // 619 ms is too short for a tick, and 620 ms adds one point.
  EXPECT_EQ(next_forge_percent(25, 619ms), 25);
  EXPECT_EQ(next_forge_percent(25, 620ms), 26);
  // A long interval still adds only one point, and 96 is the ceiling.
  EXPECT_EQ(next_forge_percent(95, 10s), 96);
  EXPECT_EQ(next_forge_percent(96, 10min), 96);
  std::uint8_t percent = 25;
  // 720 ms passes the 620 ms threshold every time, so each iteration adds one point until the cap
  // stops it.
  for (int tick = 0; tick < 200; ++tick) percent = next_forge_percent(percent, 720ms);
  EXPECT_EQ(percent, 96);  // 71 ticks from 25, then no more
}

// Whether a process with this id still exists (a zombie counts).
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The number a script wrote into a file, once it has; 0 if it never does within a few seconds.
pid_t wait_for_pid(const fs::path& file) {
  // 1000 polls 5 ms apart give the script about five seconds. An empty or half-written file reads
  // as 0, and polling continues.
  for (int i = 0; i < 1000; ++i) {
    if (pid_t pid = static_cast<pid_t>(std::atoi(read_all(file).c_str())); pid > 0) return pid;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

TEST_F(ForgeStep, CancelKillsTheInstallerAndJoinsTheReadersEvenIfAPipeStaysOpen) {
  fs::path pid_file = dir_ / "pid", grandchild_file = dir_ / "grandchild";
  // Runs once with output suppressed and once with it shown.
  for (bool show : {false, true}) {
    use_sink(std::make_shared<RecordingSink>());
    // The flag stays true after the previous round, so it is cleared before the next run.
    cancel_->store(false);
    ctx_.request.settings.showForgeInstallerLogs = show;
    // The grandchild keeps the output pipes open after the installer itself is killed.
    java_does("echo $$ > '" + pid_file.string() + "'\nsleep 30 &\necho $! > '" +
              grandchild_file.string() + "'\necho started\nwait\n");
    pid_t grandchild = 0;
    // Plays the user: it waits until the background sleep has started, then cancels.
    std::thread user([&] {
      grandchild = wait_for_pid(grandchild_file);
      cancel_->store(true);
    });
    StepResult result = run_forge_installer(ctx_);
    user.join();
    // The script writes its own id before the grandchild's, so this file is already filled.
    pid_t installer = wait_for_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    // The step did not wait for the pipes to close: what holds them still runs.
    EXPECT_TRUE(alive(grandchild));
    ::kill(grandchild, SIGKILL);
    // The grandchild holds the pipes open for 30 seconds, so a cancelled result here shows the
    // step stopped reading without waiting for end of file.
    EXPECT_EQ(result, StepResult::cancelled()) << show;
    ASSERT_GT(installer, 0);
    EXPECT_FALSE(alive(installer)) << "the installer is killed and reaped";
    EXPECT_TRUE(fs::exists(game_ / "forge-installer.jar"));
    // Cancelling sends no "Forge installed." event.
    EXPECT_EQ(summarise(sink_->events()).back().message, "Installing Forge...");
    // The "started" line the script printed is not logged after a cancel.
    EXPECT_EQ(logs(*sink_).back(), show ? "Running Forge installer." : kSuppressedLine);
    // Removing the id files keeps the next round from reading this round's ids.
    fs::remove(pid_file);
    fs::remove(grandchild_file);
  }
}

TEST_F(ForgeStep, ExitTestFailureEndsTheStepAndItsReaders) {
  // With SIGCHLD ignored the system reaps children itself, so the exit test finds no child.
  struct sigaction ignore {
  }, old{};
  // SIG_IGN on SIGCHLD makes the system reap the child, so waiting for its exit fails.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &old);
  ctx_.request.settings.showForgeInstallerLogs = true;
  java_does("echo hello\nsleep 0.3\nexit 0\n");
  StepResult result = run_forge_installer(ctx_);
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_THAT(result.message, ::testing::StartsWith("Failed while waiting for Forge installer: "));
  // The system's error text must follow the prefix.
  EXPECT_GT(result.message.size(),
            std::string("Failed while waiting for Forge installer: ").size());
}

TEST_F(ForgeStep, EndsEarlyWithSuccessWhenThereIsNothingToRun) {
  // Each case must end before Java runs, and the check that record_ stays absent proves it.
  java_does("exit 0\n");
  struct Case {
    const char* what;
    void (*prepare)(OperationContext&);
    std::vector<std::string> logs;
  } cases[] = {
      {"skipped",
       [](OperationContext& c) { c.skip_set = {7}; },
       {"Skipping step 7: Install Forge (user requested)"}},
      {"disabled",
       [](OperationContext& c) { c.request.settings.installForge = false; },
       {"Forge installation disabled; skipping."}},
      {"nothing extracted", [](OperationContext& c) { c.extracted_dir.reset(); }, {}},
      {"no jar in the archive",
       [](OperationContext& c) {
         // Another jar stays in the folder, so the step matches the configured name rather than
         // taking any jar.
         fs::remove(*c.extracted_dir / "installers/forge-installer.jar");
         std::ofstream(*c.extracted_dir / "installers/forge-universal.jar") << "not the installer";
       },
       {"Forge installer not found in archive; skipping Forge installation."}},
  };
  for (const auto& c : cases) {
    // Each case works on a copy of the fixture's context with its own sink, so changes do not
    // carry into the next case.
    OperationContext ctx = ctx_;
    auto sink = std::make_shared<RecordingSink>();
    ctx.app_handle = sink;
    c.prepare(ctx);
    EXPECT_EQ(run_forge_installer(ctx), StepResult::ok()) << c.what;
    EXPECT_EQ(logs(*sink), c.logs) << c.what;
    // Every early exit still sends the step event but no progress.
    EXPECT_EQ(sink->of_kind("step").size(), 1u) << c.what;
    EXPECT_TRUE(sink->of_kind("progress").empty()) << c.what;
    EXPECT_FALSE(fs::exists(game_ / "forge-installer.jar")) << c.what;
    EXPECT_FALSE(fs::exists(record_)) << c.what;
  }

  // Cancelled before it starts, the step sends nothing, not even the step event.
  cancel_->store(true);
  EXPECT_EQ(run_forge_installer(ctx_), StepResult::cancelled());
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(ForgeStep, CopyAndStartFailures) {
  // The jar cannot be copied: a folder holds its name in the game folder.
  java_does("exit 0\n");
  // A folder holding the jar's name in the game folder makes the copy fail; the user's files
  // inside it must survive.
  dir_.mkdir("game/forge-installer.jar/user-stuff");
  EXPECT_EQ(run_forge_installer(ctx_),
            StepResult::failed("Failed to copy Forge installer to .minecraft"));
  EXPECT_TRUE(fs::is_directory(game_ / "forge-installer.jar/user-stuff"));
  // Clears the way so the second part gets past the copy.
  fs::remove_all(game_ / "forge-installer.jar");

  // Java is a file that cannot be run.
  dir_.write("not-java", "plain text");
  ctx_.request.settings.javaPath = (dir_ / "not-java").string();
  StepResult start = run_forge_installer(ctx_);
  EXPECT_EQ(start.kind, StepResult::Kind::Failed);
  EXPECT_THAT(start.message, ::testing::StartsWith("Failed to start Forge installer: "));
  EXPECT_GT(start.message.size(), std::string("Failed to start Forge installer: ").size());
  EXPECT_TRUE(fs::exists(game_ / "forge-installer.jar"));
}

TEST_F(ForgeStep, MissingJavaFailsAfterTheCopy) {
  testing::EnvGuard env;
  // PATH, javaPath and the vendor folder all lead nowhere, so no Java can be detected.
  env.set("PATH", dir_.mkdir("empty-path").string());
  ctx_.request.settings.javaPath = (dir_ / "no-java-here").string();
  set_java_vendor_dir(dir_.mkdir("empty-vendor"));
  EXPECT_EQ(run_forge_installer(ctx_), StepResult::failed("Java missing for Forge installer"));
  // The vendor folder is global state, so the platform default is restored for later tests.
  set_java_vendor_dir(platform::kJavaVendorDir);
  // The copy happens before Java is looked up, so the jar remains.
  EXPECT_TRUE(fs::exists(game_ / "forge-installer.jar"));
}

TEST_F(ForgeStep, WindowedJavaIsPreferredBesideADetectedJavaExe) {
  struct Case {
    bool javaw_beside;
    const char* expected;
  } cases[] = {{true, "javaw.exe"}, {false, "java.exe"}};
  for (const auto& c : cases) {
    TempDir jdk;
    for (const char* name : {"java.exe", "javaw.exe"}) {
      if (std::string(name) == "javaw.exe" && !c.javaw_beside) continue;
      // Each script records its own name, showing which one the step started.
      write_script(jdk / "bin" / name,
                   std::string("echo ") + name + " > '" + record_.string() + "'\nexit 0\n");
    }
    // The configured path names java.exe; javaw.exe beside it is run in its place when present.
    ctx_.request.settings.javaPath = (jdk / "bin/java.exe").string();
    EXPECT_EQ(run_forge_installer(ctx_), StepResult::ok());
    EXPECT_EQ(read_all(record_), std::string(c.expected) + "\n");
  }
}

TEST_F(ForgeStep, FailureTexts) {
  // The start failure includes the system's text, and the copy failure leaves it out.
  EXPECT_EQ(fail_forge_start("No such file or directory"),
            StepResult::failed("Failed to start Forge installer: No such file or directory"));
  EXPECT_EQ(fail_forge_copy("Permission denied"),
            StepResult::failed("Failed to copy Forge installer to .minecraft"));
}

}  // namespace
}  // namespace veltrane
