// The download step against a server that cuts connections: in the middle of a segment, of a
// streamed body, or of both. Real loopback server, real run folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/runner/archive_download.hpp"
#include "core/installer/runner/operation_context.hpp"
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
constexpr std::size_t MiB = 1024 * 1024;

class DroppedConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset_proxies();
  }

  // Runs the download step in a fresh system temp folder with one archive link.
  StepResult download(const std::string& url) {
    temps_.push_back(std::make_unique<TempDir>());
    env_.set("TMPDIR", temps_.back()->str());
    sink_ = std::make_shared<RecordingSink>();
    ctx_ = testing::make_operation_context({.sink = sink_,
                                            .game_dir = game_.path(),
                                            .log_file = "install_test.log",
                                            .timestamp = "2024-01-01 00:00:00"});
    ctx_.request.settings.modpackUrl = url;
    ctx_.request.settings.downloadTimeoutSec = 5;
    ctx_.request.settings.connectTimeoutSec = 5;
    return download_archive(ctx_);
  }

  std::vector<std::string> logs() const { return testing::logs(*sink_); }

  bool logged_start(const std::string& start) const {
    auto lines = logs();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(start); });
  }

  // Everything in the run folder, which the step makes below the temp folder.
  std::vector<std::string> run_dir_files() const {
    std::vector<std::string> names;
    if (ctx_.work_dir)
      for (const auto& e : fs::directory_iterator(*ctx_.work_dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  EnvGuard env_;
  TempDir game_;
  std::vector<std::unique_ptr<TempDir>> temps_;
  std::shared_ptr<RecordingSink> sink_;
  OperationContext ctx_;
};

TEST_F(DroppedConnectionTest, ACutSegmentFallsBackToOneStreamedBody) {
  const std::string body =
      zip_bytes({{"mods/pack.jar", random_bytes(6 * MiB + 17, 51), ZIP_CM_STORE}});
  HttpTestServer server;
  // Every range answer ends after 300 KiB; the plain answer is whole.
  server.serve("/a.zip", {.body = body, .drop_ranges_after = 300 * 1024});
  server.start();

  ASSERT_EQ(download(server.url("/a.zip")), StepResult::ok());
  EXPECT_TRUE(read_all(*ctx_.archive_path) == body);
  EXPECT_EQ(run_dir_files(), std::vector<std::string>{"modpack.zip"});
  EXPECT_TRUE(logged_start("Accelerated download unavailable (Read failed: "));
  std::size_t ranged = 0;
  for (const auto& r : server.requests()) ranged += !r.header("Range").empty();
  EXPECT_GE(ranged, 1u);
}

TEST_F(DroppedConnectionTest, ACutBodyFailsTheStepAndLeavesNoArchive) {
  HttpTestServer server;
  struct Case {
    const char* path;
    ServedBody served;
    bool segmented;  // the segmented mode was tried first
  } cases[] = {
      // Below the size for segments: one streamed body, cut after 1 MiB.
      {"/streamed", {.body = random_bytes(3 * MiB, 52), .drop_after = 1 * MiB}, false},
      // No ranges announced: the same for a large body.
      {"/no-ranges",
       {.body = random_bytes(5 * MiB, 53), .accept_ranges = false, .drop_after = 2 * MiB},
       false},
      // Every answer is cut: each segment, then the streamed body of the fallback.
      {"/all", {.body = random_bytes(5 * MiB, 54), .drop_after = 512 * 1024}, true},
  };
  for (const auto& c : cases) server.serve(c.path, c.served);
  server.start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    StepResult result = download(server.url(c.path));
    ASSERT_EQ(result.kind, StepResult::Kind::Failed);
    EXPECT_TRUE(result.message.starts_with("Failed to download archive: ")) << result.message;
    EXPECT_TRUE(logged_start("Download from " + server.url(c.path) + " failed: "));
    EXPECT_EQ(logged_start("Accelerated download unavailable ("), c.segmented);
    EXPECT_FALSE(ctx_.archive_path);
    // A cut body never becomes the archive, and its part file is gone.
    EXPECT_TRUE(run_dir_files().empty());
  }
}

}  // namespace
}  // namespace veltrane
