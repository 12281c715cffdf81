/*
 * Tests the segmented archive download: splitting a length into byte ranges, thinning out progress
 * events, the channel workers use to report back, and whole downloads from a local HTTP server.
 * Each download call builds its own client and writes to a part file under a temporary work
 * folder, while the fixture's recording sink collects the events. Failure and cancel cases also
 * check that nothing is left in the part file's folder. Proxy variables are cleared so that
 * requests reach the local server directly.
 */
#include "core/installer/runner/segmented_download.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/installer/runner/progress.hpp"
#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"
#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::random_bytes;
using testing::read_all;
using testing::RecordingSink;
using testing::ServedBody;
using testing::TempDir;
constexpr std::uint64_t MiB = 1024 * 1024;

TEST(SegmentPlanTest, FollowsThreadsAndSizeCaps) {
  struct Case {
    std::uint64_t length;
    unsigned threads;
    std::size_t count;
  } cases[] = {
      {10'000'001, 16, 2}, {100 * MiB, 2, 2},  {100 * MiB, 16, 4}, {300 * MiB, 0, 4},
      {300 * MiB, 16, 6},  {600 * MiB, 12, 8}, {4 * MiB, 1, 2},    {512 * MiB, 7, 7},
  };
  // Whatever the count, the ranges must cover the length with no gap and no overlap. The count
  // depends on both length and threads: 300 MiB gives 4 ranges with 0 threads and 6 with 16.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.threads) + " threads");
    SegmentPlan plan = plan_segments(c.length, c.threads);
    ASSERT_EQ(plan.ranges.size(), c.count);
    // Consecutive, non-empty, covering every byte once.
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(plan.ranges[i].first, next);
      EXPECT_LE(plan.ranges[i].first, plan.ranges[i].last);
      next = plan.ranges[i].last + 1;
    }
    EXPECT_EQ(next, c.length);
  }
  // The segment size is the length divided by the count, rounded up. 10'000'001 / 2 gives
  // 5'000'001, so the first range ends at 5'000'000 and the second takes the remaining 5'000'000
  // bytes.
  SegmentPlan odd = plan_segments(10'000'001, 16);
  EXPECT_EQ(odd.segment_size, 5'000'001u);
  EXPECT_EQ(odd.ranges[0], (SegmentRange{0, 5'000'000}));
  EXPECT_EQ(odd.ranges[1], (SegmentRange{5'000'001, 10'000'000}));
}

TEST(DownloadProgressTest, ThrottlesEventsByPercentAndTime) {
  auto t0 = DownloadProgress::Clock::now();
  DownloadProgress known(1000, t0);
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  // update returns an event only when the throttle lets one through, carrying the percent done *
  // 100 / total.
  auto expect = [&](std::uint64_t done, int ms, std::optional<int> percent) {
    auto tick = known.update(done, at(ms));
    if (!percent) {
      EXPECT_FALSE(tick) << done << " at " << ms << " ms";
    } else {
      ASSERT_TRUE(tick) << done << " at " << ms << " ms";
      EXPECT_EQ(tick->percent, *percent);
    }
  };
  expect(1, 0, 0);                  // the first chunk always tells
  expect(15, 10, std::nullopt);     // +1 % only 10 ms later
  expect(25, 20, std::nullopt);     // +2 %, still too soon
  expect(30, 21, 3);                // +3 % at once
  expect(39, 60, std::nullopt);     // time has passed but the percent has not risen
  expect(40, 77, 4);                // +1 % and 56 ms since the last event
  expect(999, 78, 99);              // a jump tells at once, capped at 99
  expect(1000, 500, std::nullopt);  // 100 % never shows: it stays at 99

  // With no known length the percent is empty and only time decides: 149 ms after the last event
  // is too soon, and 160 ms is enough.
  DownloadProgress unknown(std::nullopt, t0);
  auto tick = unknown.update(10, at(1));
  ASSERT_TRUE(tick);  // the start time lies 250 ms back
  EXPECT_EQ(tick->percent, std::nullopt);
  EXPECT_FALSE(unknown.update(20, at(150)));
  EXPECT_TRUE(unknown.update(30, at(161)));
}

TEST(SegmentChannelTest, DeliversQueuedMessagesBeforeTheEnd) {
  auto [sender, receiver] = make_segment_channel();
  SegmentMessage message;
  // An empty channel with a live sender times out rather than reporting the end.
  EXPECT_EQ(receiver.receive_for(1ms, message), SegmentReceiver::Status::Timeout);
  {
    // A copied sender shares the channel, so the channel stays open until both the copy and the
    // original are gone.
    SegmentSender copy = sender;
    copy.send(SegmentMessage::progress(5));
    copy.send(SegmentMessage::failure("boom"));
  }
  { auto gone = std::move(sender); }
  // Messages queued before the last sender went away are still received, in order, before
  // Disconnected.
  ASSERT_EQ(receiver.receive_for(1ms, message), SegmentReceiver::Status::Message);
  EXPECT_EQ(message.bytes, 5u);
  ASSERT_EQ(receiver.receive_for(1ms, message), SegmentReceiver::Status::Message);
  EXPECT_EQ(message.error, "boom");
  EXPECT_EQ(receiver.receive_for(1ms, message), SegmentReceiver::Status::Disconnected);
}

// Sets the cancel flag when the first progress event arrives.
class CancelOnProgress : public RecordingSink {
 public:
  explicit CancelOnProgress(CancelFlag flag) : flag_(std::move(flag)) {}
  void emit(const std::string& event, const ProgressPayload& payload) override {
    RecordingSink::emit(event, payload);
    // Raising the flag inside emit means the download sees the cancel while its first progress
    // event is still being sent.
    if (payload.kind == "progress") flag_->store(true);
  }

 private:
  CancelFlag flag_;
};

class SegmentedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset_proxies();
    ctx_ = testing::make_operation_context(
        {.sink = sink_, .game_dir = game_.path(), .log_file = "install.log", .current_step = 2});
    part_ = work_ / "run" / "modpack.zip.part";
  }

  // Lists what the part file's folder holds, or nothing when that folder does not exist.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    std::error_code ec;
    if (fs::exists(part_.parent_path(), ec))
      for (const auto& e : fs::directory_iterator(part_.parent_path())) found.push_back(e.path());
    return found;
  }

  // A client per call, as the download step has: its connections end with it.
  tl::expected<void, std::string> download(const std::string& url, std::uint64_t length,
                                           std::optional<fs::path> part = std::nullopt) {
    auto client = net::ClientBuilder().request_timeout(10s).connect_timeout(10s).build();
    return download_segmented(ctx_, *client, url, part.value_or(part_), length);
  }

  testing::EnvGuard env_;
  TempDir game_;
  TempDir work_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  OperationContext ctx_;
  fs::path part_;
};

TEST_F(SegmentedDownloadTest, WritesEverySegmentInPlace) {
  const std::string body = random_bytes(5 * MiB + 123, 3);
  HttpTestServer server;
  server.serve("/a.zip", {.body = body, .chunk = 256 * 1024});
  server.start();
  // The part file starts out longer than the body. The result must equal the body exactly, so the
  // stale tail has to be removed.
  work_.write("run/modpack.zip.part", std::string(6 * MiB, 'o'));  // an older, longer attempt

  auto result = download(server.url("/a.zip"), body.size());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(read_all(part_) == body);
  EXPECT_EQ(leftovers(), std::vector<fs::path>{part_});

  // One range request per planned segment, exactly the planned ranges.
  SegmentPlan plan = plan_segments(body.size(), std::thread::hardware_concurrency());
  // Multisets, because the workers may request their ranges in any order.
  std::multiset<std::string> asked, planned;
  for (const auto& r : server.requests()) asked.insert(r.header("Range"));
  for (const auto& r : plan.ranges)
    planned.insert("bytes=" + std::to_string(r.first) + "-" + std::to_string(r.last));
  EXPECT_EQ(asked, planned);

  auto events = sink_->of_kind("progress");
  ASSERT_FALSE(events.empty());
  int last = -1;
  for (const auto& e : events) {
    EXPECT_EQ(e.statusMessage, "Downloading archive...");
    EXPECT_EQ(e.stepIndex, 2);
    ASSERT_TRUE(e.stepProgress);
    EXPECT_LE(*e.stepProgress, 99);
    // Each event's step percent is strictly higher than the one before and never above 99, as the
    // throttle allows.
    EXPECT_GT(int{*e.stepProgress}, last);
    last = *e.stepProgress;
    // For step 2 of 10 at a step percent of 50 this is 10 + 5 = 15.
    EXPECT_EQ(e.overallProgress, compute_overall_percent(10, 2, *e.stepProgress));
  }
}

TEST_F(SegmentedDownloadTest, FailuresLeaveNoFilesBehind) {
  const std::string body = random_bytes(5 * MiB, 4);
  HttpTestServer server;
  // honour_ranges false makes the server answer 200 with the whole body, and drop_after cuts the
  // connection after 1 MiB.
  server.serve("/whole", {.body = body, .honour_ranges = false});
  server.serve("/drop", {.body = body, .drop_after = 1 * MiB});
  server.serve("/gone", {.body = "", .status = 404});
  server.start();
  struct Case {
    const char* path;
    std::uint64_t length;
    std::string error_start;
  } cases[] = {
      {"/whole", body.size(), "Range requests unsupported (HTTP 200 OK)."},
      {"/drop", body.size(), "Read failed: "},
      // The announced length was too short: the server's total gives it away.
      {"/drop", body.size() - 1000, "Range requests unsupported (the server sent \"bytes "},
      {"/gone", body.size(), "Range requests unsupported (HTTP 404 Not Found)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = download(server.url(c.path), c.length);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    // Neither the part file nor anything else stays behind, whatever the failure.
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(SegmentedDownloadTest, ACancelStopsTheWorkersAndCleansUp) {
  const std::string body = random_bytes(8 * MiB, 5);
  HttpTestServer server;
  server.serve("/slow", {.body = body, .chunk = 32 * 1024, .pause_ms = 20});
  server.start();
  auto sink = std::make_shared<CancelOnProgress>(ctx_.cancel_flag);
  ctx_.app_handle = sink;

  auto result = download(server.url("/slow"), body.size());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled by user");
  EXPECT_TRUE(leftovers().empty());
  // The download stops after the first progress event: the flag is raised inside it and no second
  // event follows.
  EXPECT_EQ(sink->of_kind("progress").size(), 1u);
}

TEST_F(SegmentedDownloadTest, AFolderThatCannotBeMadeFailsFirst) {
  TempDir other;
  fs::path blocker = other.write("file", "x");
  // Creating the part file's folder under a regular file fails before any request is needed, so
  // nothing has to listen at this loopback address.
  auto result = download("http://127.0.0.1:9/none", 5 * MiB, blocker / "sub" / "p");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace veltrane
