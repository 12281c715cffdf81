// The install sequence's own texts and rules in steps 1 (Version Check), 3 (Extract Archive) and
// 4 (Check Java): the page translates the step and status texts word for word, so each case runs
// the real sequence and compares every log line and every step and progress event of those steps.
// Step 2 is skipped: a case puts the archive where the download leaves it. A real loopback server
// holds the version files; a stand-in `java` and stand-in installers are shell scripts; the
// search path holds only the few tools they use, so no Java is found by chance.
#include "core/installer/runner/install_sequence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/executables.hpp"
#include "support/env_guard.hpp"
#include "support/event_summary.hpp"
#include "support/http_test_server.hpp"
#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;

bool in_steps_1_3_4(int step) { return step == 1 || step == 3 || step == 4; }

// Step and progress events of steps 1, 3 and 4. Repeats of one message in a row (the
// extractor's own per-chunk "Extracting archive..." events) are folded into the first.
std::vector<Ev> events_of_steps_1_3_4(const RecordingSink& sink) {
  std::vector<Ev> out;
  for (const Ev& e : summarise(sink.events())) {
    if (e.kind == "log" || !in_steps_1_3_4(e.step)) continue;
    if (!out.empty() && out.back().kind == e.kind && out.back().message == e.message) continue;
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> logs_of_steps_1_3_4(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.of_kind("log"))
    if (in_steps_1_3_4(e.stepIndex)) out.push_back(e.statusMessage);
  return out;
}

// One case's own folders: game folder, temp folder, search path, the stand-in Java.
struct Machine {
  explicit Machine(const fs::path& root)
      : root(root), game(root / "game"), sysbin(root / "sysbin"), java(root / "bin" / "java") {
    fs::create_directories(game);
    fs::create_directories(root / "tmp");
    fs::create_directories(sysbin);
    for (const char* tool : {"sh", "cp"})
      fs::create_symlink(fs::path("/bin") / tool, sysbin / tool);
    write_script(java, "echo \"$@\" > '" + (root / "java.args").string() + "'\nexit 0\n");
  }
  fs::path root, game, sysbin, java;
};

class InstallSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.serve("/version.txt", {.body = "1.4.2\n", .content_type = "text/plain"});
    server.serve("/version.html",
                 {.body = "<html><body>Sign in</body></html>", .content_type = "text/html"});
    server.start();
    set_java_vendor_dir(tmp.mkdir("vendor"));  // empty: no Java there
  }
  void TearDown() override { set_java_vendor_dir(platform::kJavaVendorDir); }

  OperationContext context(const Machine& m, std::shared_ptr<RecordingSink> sink,
                           std::set<std::uint8_t> skip) {
    OperationContext ctx =
        testing::make_operation_context({.sink = std::move(sink),
                                         .game_dir = m.game,
                                         .log_file = "install_20250301_140207.log",
                                         .timestamp = "20250301_140207",
                                         .skip_set = std::move(skip)});
    auto& s = ctx.request.settings;
    s.remoteVersionUrl = server.url("/version.txt");
    s.archivePassword = "unused";
    s.javaPath = m.java.string();
    s.connectTimeoutSec = 5;
    s.downloadTimeoutSec = 10;
    return ctx;
  }

  TempDir tmp;
  EnvGuard env;
  HttpTestServer server;
};

// What step 2 leaves behind: a run folder in the work root holding the archive under `name`.
void downloaded(OperationContext& ctx, const std::string& name, const std::vector<ZipItem>& items) {
  auto run = new_run_dir();
  ASSERT_TRUE(run) << run.error();
  write_zip(*run / name, items);
  ctx.work_dir = *run;
  ctx.archive_path = *run / name;
}

const std::vector<ZipItem> kPack = {{"mods/pack.jar", pattern_bytes(3000)},
                                    {"config/pack.toml", "new = true\n"}};

TEST_F(InstallSequenceTest, StepsOneThreeAndFourSayWhatThePageExpects) {
  // Events of steps 1, 3 and 4 on the way through; overall percents for ten steps.
  const Ev step1{"step", 1, "Version Check", 0, 0},
      checked{"progress", 1, "Version checked.", 100, 9};
  const Ev step3{"step", 3, "Extract Archive", 0, 20},
      extracting{"progress", 3, "Extracting archive...", 2, 20},
      extracted{"progress", 3, "Extraction complete.", 100, 29};
  const Ev step4{"step", 4, "Check Java", 0, 30}, java_ready{"progress", 4, "Java ready.", 100, 39};
  const std::set<std::uint8_t> run_1_3_4_only = {2, 5, 6, 7, 8, 9};  // and 10, never skipped
  const StepResult complete = StepResult::ok("Installation Complete!");

  struct Case {
    std::string name;
    std::set<std::uint8_t> skip;
    // Sets up the machine and the context; gives the log lines of steps 1, 3 and 4 it expects.
    std::function<std::vector<std::string>(Machine&, OperationContext&)> arrange;
    std::vector<Ev> events;
    StepResult result;
    int last_step;  // "current_step" in the progress state when a run failed
    std::function<void(const Machine&)> check = nullptr;  // anything else the case promises
  };
  auto extract_lines = [](const OperationContext& ctx) {
    return std::vector<std::string>{
        "Extracting via built-in extractor.",
        "Extracted archive to " + (*ctx.work_dir / "extracted").string()};
  };
  // A Java installer in the pack that cannot be started: step 4 fails with the system's text.
  auto installer_fails = [&](std::string name, std::string file, std::string content,
                             std::string error) {
    return Case{
        std::move(name),
        {1, 2},
        [&, file, content](Machine&, OperationContext& ctx) {
          std::vector<ZipItem> items = kPack;
          items.push_back({file, content});
          downloaded(ctx, "modpack.zip", items);
          ctx.request.settings.javaPath = "";
          std::vector<std::string> lines = {"Skipping step 1: Version Check (user requested)"};
          for (auto& l : extract_lines(ctx)) lines.push_back(l);
          lines.push_back("Java not found. Attempting to run included installer: " +
                          (*ctx.work_dir / "extracted" / file).string());
          return lines;
        },
        {step1, step3, extracting, extracted, step4},
        StepResult::failed(std::move(error)),
        4};
  };
  const std::vector<Case> cases = {
      {"version file unreadable, an older install",
       run_1_3_4_only,
       [&](Machine& m, OperationContext& ctx) {
         ctx.request.settings.remoteVersionUrl = server.url("/version.html");
         EXPECT_TRUE(write_version_marker(m.game.string(), "1.3.0"));
         downloaded(ctx, "modpack.zip", kPack);
         std::vector<std::string> lines = {
             "Couldn't read version file. Check the link.",
             "Proceeding without online version; local version is 1.3.0"};
         for (auto& l : extract_lines(ctx)) lines.push_back(l);
         lines.push_back("Java found: " + m.java.string());
         return lines;
       },
       {step1, checked, step3, extracting, extracted, step4, java_ready},
       complete,
       10},
      {"version link missing, nothing installed",
       run_1_3_4_only,
       [&](Machine& m, OperationContext& ctx) {
         ctx.request.settings.remoteVersionUrl = server.url("/missing.txt");
         downloaded(ctx, "modpack.zip", kPack);
         std::vector<std::string> lines = {
             "Proceeding without online version; local version is none"};
         for (auto& l : extract_lines(ctx)) lines.push_back(l);
         lines.push_back("Java found: " + m.java.string());
         return lines;
       },
       {step1, checked, step3, extracting, extracted, step4, java_ready},
       complete,
       10},
      {"no archive",
       {2},
       [&](Machine&, OperationContext&) {
         return std::vector<std::string>{"Local version none -> updating to 1.4.2"};
       },
       {step1, checked, step3},
       StepResult::failed("No archive to extract"),
       3},
      {"archive but no run folder",
       {1, 2},
       [&](Machine& m, OperationContext& ctx) {
         write_zip(m.root / "modpack.zip", kPack);
         ctx.archive_path = m.root / "modpack.zip";
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)"};
       },
       {step1, step3},
       StepResult::failed("Work directory missing"),
       3},
      {"extension ZIP in capitals",
       {1, 2, 5, 6, 7, 8, 9},
       [&](Machine& m, OperationContext& ctx) {
         downloaded(ctx, "Pack.ZIP", kPack);
         std::vector<std::string> lines = {"Skipping step 1: Version Check (user requested)"};
         for (auto& l : extract_lines(ctx)) lines.push_back(l);
         lines.push_back("Java found: " + m.java.string());
         return lines;
       },
       {step1, step3, extracting, extracted, step4, java_ready},
       complete,
       10},
      {"extension zipx",
       {1, 2},
       [&](Machine&, OperationContext& ctx) {
         downloaded(ctx, "modpack.zipx", kPack);
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)"};
       },
       {step1, step3},
       StepResult::failed("Extraction failed. Archive must be a .zip file."),
       3},
      {"no extension",
       {1, 2},
       [&](Machine&, OperationContext& ctx) {
         downloaded(ctx, "modpack", kPack);
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)"};
       },
       {step1, step3},
       StepResult::failed("Extraction failed. Archive must be a .zip file."),
       3},
      // Step 3 skipped: nothing is extracted, and each later step that needs it says so.
      {"skip 3, no Java",
       {1, 2, 3},
       [&](Machine&, OperationContext& ctx) {
         ctx.request.settings.javaPath = "";
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)",
                                         "Skipping step 3: Extract Archive (user requested)"};
       },
       {step1, step3, step4},
       StepResult::failed("Nothing extracted; cannot search Java installer."),
       4},
      {"skip 3, Java found",
       {1, 2, 3},
       [&](Machine& m, OperationContext&) {
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)",
                                         "Skipping step 3: Extract Archive (user requested)",
                                         "Java found: " + m.java.string()};
       },
       {step1, step3, step4, java_ready},
       StepResult::failed("Nothing extracted to copy"),
       6},
      {"skip 3 and 6, Java found",
       {1, 2, 3, 6},
       [&](Machine& m, OperationContext&) {
         return std::vector<std::string>{"Skipping step 1: Version Check (user requested)",
                                         "Skipping step 3: Extract Archive (user requested)",
                                         "Java found: " + m.java.string()};
       },
       {step1, step3, step4, java_ready},
       StepResult::failed("Nothing extracted"),
       8,
       [](const Machine& m) {
         EXPECT_FALSE(fs::exists(m.root / "java.args")) << "step 7 ran nothing";
       }},
      // No Java: the pack's installer runs. Other than an msi, it is run directly, no arguments.
      {"installer run directly",
       {1, 2, 3, 5, 6, 7, 8, 9},
       [&](Machine& m, OperationContext& ctx) {
         fs::path installer = m.root / "extracted" / "java" / "jre-setup.run";
         write_script(installer, "echo $# > '" + (m.root / "installer.args").string() + "'\ncp '" +
                                     m.java.string() + "' '" + (m.sysbin / "java").string() +
                                     "'\n");
         ctx.extracted_dir = m.root / "extracted";
         ctx.request.settings.javaPath = "";
         return std::vector<std::string>{
             "Skipping step 1: Version Check (user requested)",
             "Skipping step 3: Extract Archive (user requested)",
             "Java not found. Attempting to run included installer: " + installer.string()};
       },
       {step1, step3, step4, java_ready},
       complete,
       10,
       [](const Machine& m) { EXPECT_EQ(read_all(m.root / "installer.args"), "0\n"); }},
      // Extraction gives no file the executable bit, so a bundled program cannot be started.
      installer_fails("installer from the pack cannot be started", "java/jre-setup.run",
                      "#!/bin/sh\nexit 0\n", "Permission denied"),
      installer_fails("msi installer without msiexec", "java/temurin.msi", "msi",
                      "No such file or directory"),
  };

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(tmp / ("case" + std::to_string(++n)));
    env.set("TMPDIR", (m.root / "tmp").string());
    env.set("PATH", m.sysbin.string());
    auto sink = std::make_shared<RecordingSink>();
    OperationContext ctx = context(m, sink, c.skip);
    std::vector<std::string> lines = c.arrange(m, ctx);
    if (HasFatalFailure()) return;

    EXPECT_EQ(run_install_sequence(ctx), c.result);
    EXPECT_EQ(logs_of_steps_1_3_4(*sink), lines);
    EXPECT_EQ(events_of_steps_1_3_4(*sink), c.events);
    if (c.result.is_ok()) {
      EXPECT_FALSE(fs::exists(m.game / kProgressStateFile)) << "removed by the Cleanup step";
    } else {
      auto state = nlohmann::json::parse(read_all(m.game / kProgressStateFile), nullptr, false);
      EXPECT_EQ(state.is_object() ? state.value("current_step", -1) : -1, c.last_step);
    }
    if (c.check) c.check(m);
  }
}

}  // namespace
}  // namespace veltrane
