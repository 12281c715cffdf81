// An allocation that fails in the middle of an operation, as when memory runs out: the
// std::bad_alloc unwinds out of the step, the run ends as a failure with the exception's text,
// the lock file goes and the progress state stays, so the next run is not refused. Also while
// the segmented download's worker threads are running: they are stopped and joined on the way
// out.
//
// This program replaces the global allocation functions. While a thread has armed the failure,
// its next allocation throws std::bad_alloc; every other allocation goes to malloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "core/installer/runner/operation_driver.hpp"
#include "core/installer/runner/progress.hpp"
#include "core/installer/utils/install_lock.hpp"
#include "support/env_guard.hpp"
#include "support/event_summary.hpp"
#include "support/http_test_server.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace {
thread_local bool fail_next_allocation = false;

void* allocate(std::size_t size) {
  if (fail_next_allocation) {
    fail_next_allocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace veltrane::testing;

// Records every event and, right after the first event of the chosen kind in the chosen step,
// arms the allocation failure on the operation's thread: the step's own work then meets it.
class FailAtStepSink : public RecordingSink {
 public:
  explicit FailAtStepSink(int step, std::string kind = "step")
      : step_(step), kind_(std::move(kind)) {}
  void emit(const std::string& event, const ProgressPayload& payload) override {
    RecordingSink::emit(event, payload);
    if (!armed_ && payload.kind == kind_ && payload.stepIndex == step_) {
      armed_ = true;
      fail_next_allocation = true;
    }
  }

 private:
  int step_;
  std::string kind_;
  bool armed_ = false;
};

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.unset_proxies();
    env.set("TMPDIR", tmp.mkdir("tmp").string());
    env.set("HOME", tmp.mkdir("home").string());
    env.unset("APPDATA");
    game = tmp.mkdir("game");
    write_script(tmp / "java", "exit 0\n");
    write_zip(tmp / "pack.zip", {{"mods/pack.jar", pattern_bytes(4000)},
                                 {"config/pack.toml", "new = true\n"},
                                 {"forge-installer.jar", "jar"}});
    tmp.write("game/mods/old.jar", "old mod");
  }

  // A run without the network: no version check, the pack from a local file.
  InstallRequest request(InstallAction action) const {
    InstallRequest r;
    r.action = action;
    r.skipSteps = {1};
    r.settings.minecraftDir = game.string();
    r.settings.localArchivePath = (tmp / "pack.zip").string();
    r.settings.archivePassword = "unused";
    r.settings.javaPath = (tmp / "java").string();
    r.settings.stepDelayMs = 0;
    return r;
  }

  InstallOutcome run(std::shared_ptr<ProgressSink> sink, InstallRequest r) {
    InstallOutcome outcome =
        run_operation(std::move(sink), std::move(r), std::make_shared<std::atomic<bool>>(false));
    fail_next_allocation = false;
    return outcome;
  }

  TempDir tmp;
  EnvGuard env;
  fs::path game;
};

TEST_F(AllocationFailureTest, ExceptionInAStepFailsTheRunAndReleasesTheLock) {
  struct Case {
    const char* name;
    InstallAction action;
    int step;  // the step whose work meets the failure
  } cases[] = {
      {"install, Extract Archive", InstallAction::Install, 3},
      {"uninstall, Remove Folders", InstallAction::Uninstall, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<FailAtStepSink>(c.step);
    InstallOutcome outcome = run(sink, request(c.action));
    EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
    EXPECT_EQ(outcome.message, "std::bad_alloc");
    EXPECT_FALSE(fs::exists(game / kInstallLockFile));
    // The progress state is saved as after any failure: the step in progress, the last one done.
    auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
    EXPECT_EQ(state["current_step"], c.step);
    EXPECT_EQ(state["completed_step"], c.step - 1);
    EXPECT_EQ(sink->events().back().kind, "step") << "nothing of the step was reported";

    // The next run is not refused.
    InstallOutcome again = run(std::make_shared<RecordingSink>(), request(c.action));
    EXPECT_TRUE(again.success) << again.message;
    EXPECT_FALSE(fs::exists(game / kInstallLockFile));
  }
}

TEST_F(AllocationFailureTest, ExceptionWhileSegmentWorkersRunFailsTheRunAndReleasesTheLock) {
  // An archive long enough for the segmented mode, sent slowly enough that the workers are still
  // downloading when the operation's thread meets the failure while it relays their progress.
  write_zip(tmp / "big.zip", {{"mods/big.jar", random_bytes(6 * 1024 * 1024), ZIP_CM_STORE},
                              {"forge-installer.jar", "jar"}});
  HttpTestServer server;
  server.serve("/big.zip", {.body = read_all(tmp / "big.zip"), .pause_ms = 40});
  server.start();
  InstallRequest r = request(InstallAction::Install);
  r.settings.localArchivePath.clear();
  r.settings.modpackUrl = server.url("/big.zip");

  auto sink = std::make_shared<FailAtStepSink>(2, "progress");
  InstallOutcome outcome = run(sink, r);
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_EQ(outcome.message, "std::bad_alloc");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
  auto state = nlohmann::json::parse(read_all(game / kProgressStateFile));
  EXPECT_EQ(state["current_step"], 2);
  EXPECT_EQ(state["completed_step"], 1);
  auto logs = veltrane::testing::logs(*sink);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Using accelerated segmented download."),
            logs.end());
  EXPECT_LT(server.sent("/big.zip"), fs::file_size(tmp / "big.zip"))
      << "the workers stopped before the whole archive went out";

  InstallOutcome again = run(std::make_shared<RecordingSink>(), r);
  EXPECT_TRUE(again.success) << again.message;
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
}

TEST_F(AllocationFailureTest, ExceptionBeforeTheLockIsTakenStillGivesAnOutcome) {
  InstallRequest r = request(InstallAction::Install);
  auto sink = std::make_shared<RecordingSink>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  fail_next_allocation = true;  // the operation's first allocation
  InstallOutcome outcome = run_operation(sink, std::move(r), flag);
  fail_next_allocation = false;
  EXPECT_FALSE(outcome.success || outcome.cancelled || outcome.requiresConfirmation);
  EXPECT_EQ(outcome.message, "std::bad_alloc");
  EXPECT_FALSE(fs::exists(game / kInstallLockFile));
  EXPECT_TRUE(sink->events().empty());
}

}  // namespace
}  // namespace veltrane
