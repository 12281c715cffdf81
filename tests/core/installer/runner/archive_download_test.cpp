/*
 * Tests for download_archive, the step that puts the modpack archive into a fresh run folder from
 * a local file or from one of several links, against a loopback HTTP server whose answers each
 * case shapes. The fixture keeps settings, a cancel flag and a skip set, and run() builds a new
 * OperationContext from them, so a test changes those fields between runs and then inspects ctx_,
 * the recorded logs and progress events, and the run folder. Each run gets its own TMPDIR through
 * fresh_temp(), so a run folder holds only that run's files. A first group of plain tests covers
 * the free helpers that read Content-Length, Accept-Ranges and free space.
 */
#include "core/installer/runner/archive_download.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "core/installer/runner/progress.hpp"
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
using testing::closed_port;
using testing::HttpTestServer;
using testing::random_bytes;
using testing::read_all;
using testing::RecordingSink;
using testing::ServedBody;
using testing::TempDir;
using testing::zip_bytes;
constexpr std::size_t MiB = 1024 * 1024;

// An archive of about `size` bytes: one stored entry of random bytes.
std::string archive_of(std::size_t size, std::uint32_t seed) {
  // Storing the entry uncompressed keeps the archive only slightly larger than `size`. The size
  // then decides which download mode a test gets: 3 MiB stays streamed and 5 MiB + 17 is tried in
  // segments.
  return zip_bytes({{"mods/pack.jar", random_bytes(size, seed), ZIP_CM_STORE}});
}

// Tests compare whether this line was logged against their case's `segmented` flag.
constexpr const char* kSegmentedLine = "Using accelerated segmented download.";

// Sets the cancel flag when the first progress event of a transfer arrives.
class CancelOnProgress : public RecordingSink {
 public:
  explicit CancelOnProgress(CancelFlag flag) : flag_(std::move(flag)) {}
  // Recording comes first, so the event that sets the flag still shows up in the recorded events.
  // Only transfer progress matches the status text, not the final "Download complete." or "Archive
  // ready." events.
  void emit(const std::string& event, const ProgressPayload& payload) override {
    RecordingSink::emit(event, payload);
    if (payload.kind == "progress" && payload.statusMessage == "Downloading archive...")
      flag_->store(true);
  }

 private:
  CancelFlag flag_;
};

class ArchiveDownloadTest : public ::testing::Test {
 protected:
  // Proxies are unset from the environment so requests go straight to the loopback server.
  void SetUp() override {
    env_.unset_proxies();
    fresh_temp();
    settings_.minecraftDir = game_.str();
    settings_.downloadTimeoutSec = 5;
    settings_.connectTimeoutSec = 5;
    settings_.stepDelayMs = 0;
  }

  // A new system temp folder, so each run gets a run folder of its own.
  void fresh_temp() {
    // Earlier TempDirs stay in `temps_` until the fixture ends, so their run folders are not
    // removed while ctx_ may still point into them.
    temps_.push_back(std::make_unique<TempDir>());
    env_.set("TMPDIR", temps_.back()->str());
  }

  // A new sink per run means logs() and events only ever show the latest run. The context takes
  // settings_, cancel_ and skip_ as they are at this call.
  StepResult run(std::shared_ptr<RecordingSink> sink = nullptr) {
    sink_ = sink ? std::move(sink) : std::make_shared<RecordingSink>();
    ctx_ = testing::make_operation_context({.sink = sink_,
                                            .settings = settings_,
                                            .log_file = "install_test.log",
                                            .timestamp = "2024-01-01 00:00:00",
                                            .cancel_flag = cancel_,
                                            .skip_set = skip_});
    return download_archive(ctx_);
  }

  std::vector<std::string> logs() const { return testing::logs(*sink_); }
  bool logged(const std::string& line) const {
    auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // An empty list means either an empty run folder or no run folder at all (ctx_.work_dir unset,
  // as after a skip).
  std::vector<std::string> run_dir_files() const {
    std::vector<std::string> names;
    if (ctx_.work_dir)
      for (const auto& e : fs::directory_iterator(*ctx_.work_dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The progress of a transfer: rising percents below 100, then "Download complete." at 100.
  void expect_transfer_events(bool length_known) const {
    // At least one transfer event plus the final one. Only the final event may reach 100.
    auto events = sink_->of_kind("progress");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().statusMessage, "Download complete.");
    EXPECT_EQ(events.back().stepProgress, 100);
    EXPECT_EQ(events.back().overallProgress, compute_overall_percent(10, 2, 100));
    // Starting at -1 lets a first percent of 0 pass the strictly rising check. Two events with the
    // same percent would fail it.
    int last = -1;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].statusMessage, "Downloading archive...");
      EXPECT_EQ(events[i].stepIndex, 2);
      // Without an announced length, no intermediate event carries a step percent.
      if (!length_known) {
        EXPECT_EQ(events[i].stepProgress, std::nullopt);
        continue;
      }
      ASSERT_TRUE(events[i].stepProgress);
      EXPECT_LE(*events[i].stepProgress, 99);
      EXPECT_GT(int{*events[i].stepProgress}, last);
      last = *events[i].stepProgress;
    }
  }

  testing::EnvGuard env_;
  TempDir game_;
  std::vector<std::unique_ptr<TempDir>> temps_;
  InstallerSettings settings_;
  // The context shares this flag, so a test or a CancelOnProgress sink can set it while the step
  // runs.
  CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);
  // Holds step indexes to skip; {2} skips this download step.
  std::set<std::uint8_t> skip_;
  std::shared_ptr<RecordingSink> sink_;
  OperationContext ctx_;
};

TEST(ArchiveProbeRules, ReadLengthsAndRanges) {
  // Accepts an optional leading '+' and digits up to UINT64_MAX. One more than that,
  // 18446744073709551616, overflows and gives nullopt, as do an empty string, a lone sign, a
  // minus, trailing or inner junk, and a non-ASCII byte.
  EXPECT_EQ(parse_announced_length("5242880"), 5242880u);
  EXPECT_EQ(parse_announced_length("+12"), 12u);
  EXPECT_EQ(parse_announced_length("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "12a", "1 2", "18446744073709551616", "1\x80"})
    EXPECT_EQ(parse_announced_length(bad), std::nullopt) << bad;
  // "bytes" matches in any case and anywhere in a comma list. A control byte after it, or a
  // missing header, means no ranges.
  EXPECT_TRUE(announces_ranges("Bytes"));
  EXPECT_TRUE(announces_ranges("none, bytes"));
  EXPECT_FALSE(announces_ranges("none"));
  EXPECT_FALSE(announces_ranges("bytes\x01"));
  EXPECT_FALSE(announces_ranges(std::nullopt));

  TempDir dir;
  EXPECT_TRUE(has_free_space(dir.path(), 1));
  EXPECT_FALSE(has_free_space(dir.path(), UINT64_MAX));
  // Free space that cannot be read for a missing path counts as enough, even for UINT64_MAX.
  EXPECT_TRUE(has_free_space(dir / "missing" / "deeper", UINT64_MAX));  // unknown is enough
}

TEST_F(ArchiveDownloadTest, CopiesALocalArchiveWithoutAnyRequest) {
  HttpTestServer server;
  server.serve("/a.zip", {.body = "remote"});
  server.start();
  fs::path local = game_.write("picked/pack.zip", "local zip bytes");
  // The spaces around the path are trimmed, and a usable local file wins over the configured URL:
  // the server gets no request.
  settings_.localArchivePath = "  " + local.string() + " ";
  settings_.modpackUrl = server.url("/a.zip");

  ASSERT_EQ(run(), StepResult::ok());
  fs::path archive = *ctx_.work_dir / "modpack.zip";
  EXPECT_EQ(ctx_.archive_path, archive);
  EXPECT_EQ(read_all(archive), "local zip bytes");
  EXPECT_TRUE(logged("Copied local archive to " + archive.string()));
  auto events = sink_->of_kind("progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].statusMessage, "Archive ready.");
  EXPECT_EQ(events[0].stepProgress, 100);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(ctx_.work_dir->parent_path().filename(), "veltrane_work");

  // The step records the archive and run folder in the game folder's progress state file.
  auto state = nlohmann::json::parse(read_all(game_ / "veltrane_progress.json"));
  EXPECT_EQ(state["archive_path"], archive.string());
  EXPECT_EQ(state["work_dir"], ctx_.work_dir->string());
}

TEST_F(ArchiveDownloadTest, PassesOverALocalPathThatIsNoFile) {
  const std::string body = archive_of(200'000, 1);
  HttpTestServer server;
  server.serve("/a.zip", {.body = body});
  server.start();
  settings_.modpackUrl = server.url("/a.zip");
  // A missing file and a folder are both passed over without error. The step downloads from the
  // URL instead and never logs the rejected path.
  for (std::string local : {(game_ / "missing.zip").string(), game_.mkdir("folder").string()}) {
    SCOPED_TRACE(local);
    fresh_temp();
    settings_.localArchivePath = local;
    ASSERT_EQ(run(), StepResult::ok());
    EXPECT_TRUE(read_all(*ctx_.archive_path) == body);
    for (const auto& line : logs()) EXPECT_EQ(line.find(local), std::string::npos) << line;
  }
}

TEST_F(ArchiveDownloadTest, FailsBeforeAnyRequestWhenNothingCanBeTried) {
  // The run folder already exists when the step fails for lack of any source.
  EXPECT_EQ(run(), StepResult::failed("No modpack URL configured and no local archive selected."));
  ASSERT_TRUE(ctx_.work_dir);
  EXPECT_TRUE(fs::is_directory(*ctx_.work_dir));

  HttpTestServer server;
  server.serve("/a.zip", {.body = "zip"});
  server.start();
  settings_.modpackUrl = server.url("/a.zip");
  settings_.httpsProxy = "ftp://127.0.0.1:21";
  StepResult result = run();
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_TRUE(result.message.starts_with("Invalid proxy address")) << result.message;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ArchiveDownloadTest, HonoursCancelAndSkipBeforeStarting) {
  skip_ = {2};
  EXPECT_EQ(run(), StepResult::ok());
  // A skip ends the step with ok, one log line and no run folder.
  EXPECT_EQ(logs(), std::vector<std::string>{"Skipping step 2: Download Archive (user requested)"});
  EXPECT_FALSE(ctx_.work_dir);

  // A cancel set before the start returns at once without emitting a single event.
  cancel_->store(true);
  EXPECT_EQ(run(), StepResult::cancelled());
  EXPECT_TRUE(sink_->events().empty());
}

TEST_F(ArchiveDownloadTest, ChoosesTheModeFromTheAnswers) {
  const std::string big = archive_of(5 * MiB + 17, 11);
  const std::string small = archive_of(3 * MiB, 12);
  const std::string compressible =
      zip_bytes({{"config/notes.txt", testing::pattern_bytes(3 * MiB), ZIP_CM_STORE}});
  HttpTestServer server;
  struct Case {
    const char* path;
    ServedBody served;
    bool segmented;  // the mode was tried
    bool fallback;   // and gave way to the streamed mode
  } cases[] = {
      {"/ranges", {.body = big}, true, false},
      {"/small", {.body = small}, false, false},
      {"/head-fails", {.body = big, .head_fails = true}, true, false},
      {"/head-no-length", {.body = big, .head_without_length = true}, false, false},
      {"/ranges-as-200", {.body = big, .honour_ranges = false}, true, true},
      {"/head-too-short", {.body = big, .head_length = big.size() - 4096}, true, true},
      {"/no-length", {.body = small, .content_length = false}, false, false},
      // HEAD announces the encoded length; the body, decoded, is longer.
      {"/gzip", {.body = compressible, .accept_ranges = false, .gzip = true}, false, false},
  };
  for (const auto& c : cases) server.serve(c.path, c.served);
  server.start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fresh_temp();
    settings_.modpackUrl = server.url(c.path);
    ASSERT_EQ(run(), StepResult::ok());
    fs::path archive = *ctx_.work_dir / "modpack.zip";
    EXPECT_TRUE(read_all(archive) == c.served.body);
    EXPECT_EQ(run_dir_files(), std::vector<std::string>{"modpack.zip"});

    std::vector<std::string> expected = {"Downloading archive from " + server.url(c.path) + " ."};
    if (c.segmented) expected.push_back(kSegmentedLine);
    auto lines = logs();
    if (c.fallback) {
      // With a fallback the log holds four lines: start, segmented, the fallback reason, and the
      // final line.
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_TRUE(lines[2].starts_with("Accelerated download unavailable (Range requests "))
          << lines[2];
      EXPECT_TRUE(lines[2].ends_with("). Falling back to standard mode.")) << lines[2];
      expected.push_back(lines[2]);
    }
    expected.push_back("Downloaded archive to " + archive.string());
    EXPECT_EQ(lines, expected);
    // Percents are expected only when the served answer carried a Content-Length.
    expect_transfer_events(c.served.content_length);
  }
  // The second chance came from the GET, which was dropped unread for the range requests.
  EXPECT_EQ(server.count("GET", "/head-fails"), 3u);  // the plain GET and two range requests
}

TEST_F(ArchiveDownloadTest, TriesTheNextLinkAfterAFailure) {
  const std::string body = archive_of(300'000, 21);
  HttpTestServer server;
  server.serve("/missing", {.body = "<html>no</html>", .content_type = "text/html", .status = 404});
  server.serve("/cut", {.body = body, .accept_ranges = false, .drop_after = 100'000});
  server.serve("/a.zip", {.body = body});
  server.start();
  // Nothing listens on closed_port(), so this link fails to connect.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/a.zip";
  settings_.modpackUrl = server.url("/missing");
  // Each failing link is logged with its reason and the step moves on; only the final link
  // delivers the archive.
  settings_.modpackUrls = {"not a link", unreachable, server.url("/cut"), server.url("/a.zip")};

  ASSERT_EQ(run(), StepResult::ok());
  EXPECT_TRUE(read_all(*ctx_.archive_path) == body);
  auto lines = logs();
  auto failed = [&](const std::string& url, const std::string& start) {
    std::string prefix = "Download from " + url + " failed: " + start;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(prefix);
    })) << prefix;
  };
  failed(server.url("/missing"), "HTTP 404 Not Found");
  failed("not a link", "HTTP request failed: Invalid URL");
  failed(unreachable, "HTTP request failed: ");
  failed(server.url("/cut"), "");
  // The cut download left neither its part file nor a half-written archive.
  EXPECT_EQ(run_dir_files(), std::vector<std::string>{"modpack.zip"});
}

TEST_F(ArchiveDownloadTest, ALinkCountsOnlyWhenItDeliversAZipArchive) {
  const std::string good = archive_of(300'000, 71);
  const std::string page = "<!DOCTYPE html><html><body>Download here</body></html>";
  std::string big_page = page;
  big_page.resize(5 * MiB, ' ');
  // The zip reader's error for bytes without an end-of-central-directory record, as with an HTML
  // page.
  const std::string no_zip = "invalid Zip archive: Could not find EOCD";
  HttpTestServer server;
  struct Case {
    const char* path;
    ServedBody served;
    std::string error;  // how the link's failure starts
  } cases[] = {
      {"/page", {.body = page, .content_type = "text/html"}, no_zip},
      {"/segmented-page", {.body = big_page, .content_type = "text/html"}, no_zip},
      // The GET announces half the archive: the body ends there, cut short of its end record.
      {"/short-length",
       {.body = good, .accept_ranges = false, .get_length = good.size() / 2},
       no_zip},
      // The GET announces more than comes before the connection closes.
      {"/long-length",
       {.body = good, .accept_ranges = false, .get_length = good.size() + 1000},
       "transfer closed with 1000 bytes remaining to read"},
      // HEAD announces 1,000 bytes, the GET sends without a length and never ends.
      {"/endless",
       {.body = good,
        .accept_ranges = false,
        .content_length = false,
        .head_length = 1000,
        .endless = true},
       overlong_body_error(1000)},
  };
  for (const auto& c : cases) server.serve(c.path, c.served);
  // A password-protected archive serves as the fallback link for every case. Its entries need not
  // be decrypted for it to count as a zip.
  server.serve("/aes.zip",
               {.body = zip_bytes({{"mods/a.jar", random_bytes(50'000, 72)}}, {"secret"})});
  server.start();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fresh_temp();
    settings_.modpackUrl = server.url(c.path);
    // The bad link is tried first, and this one follows it.
    settings_.modpackUrls = {server.url("/aes.zip")};
    ASSERT_EQ(run(), StepResult::ok());
    auto lines = logs();
    std::string failed = "Download from " + server.url(c.path) + " failed: " + c.error;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(failed);
    })) << failed;
    // Only the real archive, read without its password, counts as downloaded.
    fs::path archive = *ctx_.work_dir / "modpack.zip";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Downloaded"); }),
              1);
    EXPECT_EQ(lines.back(), "Downloaded archive to " + archive.string());
    EXPECT_EQ(run_dir_files(), std::vector<std::string>{"modpack.zip"});
  }
  // The endless body stopped at its announced length, not at the end of the disk.
  EXPECT_LT(server.sent("/endless"), 64u * MiB);

  // The only link delivers a web page: the step fails with the reader's text.
  fresh_temp();
  settings_.modpackUrl = server.url("/page");
  settings_.modpackUrls = {};
  EXPECT_EQ(run(), StepResult::failed("Failed to download archive: " + no_zip));
  EXPECT_TRUE(run_dir_files().empty());
  EXPECT_FALSE(ctx_.archive_path);
}

TEST_F(ArchiveDownloadTest, ReportsTheLastErrorWhenEveryLinkFails) {
  HttpTestServer server;
  // HEAD announces 2^60 bytes, so the free-space check fails before any GET is sent.
  server.serve("/huge", {.body = "x", .head_length = std::uint64_t{1} << 60});
  server.serve("/stall",
               {.body = random_bytes(100'000), .accept_ranges = false, .stall_after = 10'000});
  server.start();

  settings_.modpackUrl = server.url("/huge");
  EXPECT_EQ(run(),
            StepResult::failed(
                "Failed to download archive: Not enough free disk space for download/extract."));
  EXPECT_EQ(logs(),
            (std::vector<std::string>{"Downloading archive from " + server.url("/huge") + " .",
                                      "Not enough free disk space for download/extract."}));
  EXPECT_EQ(server.count("GET", "/huge"), 0u);

  // A stalled body ends after one request timeout; its part file goes, no archive appears.
  fresh_temp();
  // A one-second timeout lets a body that stops after 10,000 bytes fail quickly.
  settings_.downloadTimeoutSec = 1;
  settings_.modpackUrl = server.url("/stall");
  StepResult result = run();
  EXPECT_EQ(result.kind, StepResult::Kind::Failed);
  EXPECT_TRUE(result.message.starts_with("Failed to download archive: Operation timed out"))
      << result.message;
  EXPECT_TRUE(run_dir_files().empty());

  // A proxy that refuses connections fails every link of its scheme.
  fresh_temp();
  // A proxy on a port nobody listens on makes the http link fail before it reaches the server.
  settings_.httpProxy = "127.0.0.1:" + std::to_string(closed_port());
  settings_.modpackUrl = server.url("/huge");
  result = run();
  EXPECT_TRUE(result.message.starts_with("Failed to download archive: HTTP request failed: "))
      << result.message;
  EXPECT_EQ(server.count("GET", "/huge"), 0u);
}

TEST_F(ArchiveDownloadTest, AFullDiskFailsBothModesAndLeavesNoArchive) {
  const std::string body = random_bytes(5 * MiB, 31);
  HttpTestServer server;
  server.serve("/a.zip", {.body = body});
  server.start();
  settings_.modpackUrl = server.url("/a.zip");

  // Files may grow to 1 MiB only, as on a volume that is nearly full.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1 * MiB;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  StepResult result = run();
  // The limit is restored right after the step, before any assertion writes output.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, StepResult::failed("Failed to download archive: File too large"));
  // The segmented write fails first and triggers the fallback. The streamed body then hits the
  // same limit, and its error becomes the step's.
  EXPECT_TRUE(
      logged("Accelerated download unavailable (Write failed: File too large). Falling "
             "back to standard mode."));
  EXPECT_FALSE(fs::exists(*ctx_.work_dir / "modpack.zip"));
  EXPECT_FALSE(ctx_.archive_path);
}

TEST_F(ArchiveDownloadTest, ACancelDuringATransferEndsTheStep) {
  const std::string body = random_bytes(6 * MiB, 41);
  HttpTestServer server;
  // 64 KiB chunks with 5 ms pauses keep the transfer running long enough for the cancel to land
  // partway through.
  server.serve("/streamed",
               {.body = body, .accept_ranges = false, .chunk = 64 * 1024, .pause_ms = 5});
  server.serve("/segmented", {.body = body, .chunk = 64 * 1024, .pause_ms = 5});
  server.serve("/second", {.body = body});
  server.start();

  struct Case {
    const char* first;
    bool segmented;
  } cases[] = {{"/streamed", false}, {"/segmented", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    fresh_temp();
    // The shared flag stays set from the previous case unless it is cleared here.
    cancel_->store(false);
    settings_.modpackUrl = server.url(c.first);
    settings_.modpackUrls = {server.url("/second")};
    EXPECT_EQ(run(std::make_shared<CancelOnProgress>(cancel_)), StepResult::cancelled());
    EXPECT_TRUE(logged("Download from " + server.url(c.first) + " failed: Cancelled by user"));
    EXPECT_EQ(logged(kSegmentedLine), c.segmented);
    EXPECT_TRUE(run_dir_files().empty());
    // A cancel ends the step; it does not try the next link, so "/second" never gets a request.
    EXPECT_EQ(server.count("GET", "/second"), 0u);
    EXPECT_EQ(server.count("HEAD", "/second"), 0u);
  }
}

}  // namespace
}  // namespace veltrane
