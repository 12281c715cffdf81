/*
 * Tests the installer's progress bookkeeping: the percent arithmetic, the JSON form of a progress
 * event, the saved step state and the run log. The Bookkeeping fixture builds an operation context
 * whose sink records every event. The tests then drive log_message, begin_step, complete_step and
 * the state file functions the way a running install or uninstall would. Some tests swap the
 * context's sink for one that reads the state file, one that always throws, or none at all. Others
 * point the game folder where no file can be written.
 */
#include "core/installer/runner/progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <regex>
#include <stdexcept>

#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::read_all;
using veltrane::testing::RecordingSink;
using veltrane::testing::TempDir;

// Matches the local time stamp that events carry, such as 2025-03-01 14:02:07. Only the shape is
// checked, because the value is the current time.
const std::regex kNowString(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

TEST(OverallPercent, FollowsTheStepTableForBothOperationLengths) {
  struct Case {
    int n, i, p, expected;
  };
  // Each row is total steps, step index, step percent and the expected overall percent. A step
  // spans 100 / n points and the step percent maps into it, rounding down: for n = 10, i = 3, p =
  // 2 that is 20 + 2 * 10 / 100 = 20.2, so 20. For n = 10, i = 7, p = 99 it is 60 + 9.9, so 69. A
  // full step stops one short of the next step's start (9, 29, 39), except the last step, which
  // reaches 100.
  const Case cases[] = {{10, 1, 100, 9},    {10, 3, 2, 20}, {10, 3, 100, 29}, {10, 10, 0, 90},
                        {10, 10, 100, 100}, {5, 2, 0, 20},  {5, 2, 100, 39},  {5, 5, 100, 100},
                        {10, 1, 0, 0},      {10, 1, 50, 5}, {5, 1, 50, 10},   {5, 5, 50, 90},
                        {10, 7, 99, 69},    {5, 4, 1, 60}};
  for (const auto& c : cases)
    EXPECT_EQ(compute_overall_percent(c.n, c.i, c.p), c.expected)
        << c.n << ", " << c.i << ", " << c.p;

  // Checks the same rules over every step of both lengths. The width is 10 points for a 10-step
  // operation and 20 for a 5-step one, and half a step adds width / 2.
  for (int n : {10, 5}) {
    const int width = 100 / n;
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(compute_overall_percent(n, i, 0), (i - 1) * width);
      EXPECT_EQ(compute_overall_percent(n, i, 50), (i - 1) * width + width / 2);
      EXPECT_EQ(compute_overall_percent(n, i, 100), i < n ? i * width - 1 : 100);
      for (int p = 1; p <= 100; ++p)  // never goes back, never reaches the next step's start
        EXPECT_GE(compute_overall_percent(n, i, p), compute_overall_percent(n, i, p - 1));
    }
  }
}

TEST(ProgressPayloadJson, NineKeysInDeclarationOrder) {
  ProgressPayload p;
  p.kind = "progress";
  p.action = InstallAction::Install;
  p.stepIndex = 3;
  p.totalSteps = 10;
  // Quotes and the newline must be escaped, while the multi-byte sequence passes through
  // unchanged. The same text fills both stepName and statusMessage.
  p.stepName = p.statusMessage = "Extract \"x\" \xE2\x9C\x93\n";
  p.stepProgress = 42;
  p.overallProgress = 24;
  p.timestamp = "2025-03-01 14:02:07";
  EXPECT_EQ(serialize_progress_payload(p),
            R"({"kind":"progress","action":"install","stepIndex":3,"totalSteps":10,)"
            R"("stepName":"Extract \"x\" )"
            "\xE2\x9C\x93"
            R"(\n","stepProgress":42,)"
            R"("overallProgress":24,"statusMessage":"Extract \"x\" )"
            "\xE2\x9C\x93"
            R"(\n","timestamp":"2025-03-01 14:02:07"})");

  p.kind = "log";
  p.action = InstallAction::Uninstall;
  // Unset optional percents are written as null rather than dropped, so all nine keys stay. The
  // action is written as its lower-case word.
  p.stepProgress.reset();
  p.overallProgress.reset();
  // An invalid byte is replaced by a fixed three-byte sequence instead of failing the
  // serialisation.
  p.stepName = p.statusMessage = "bad \xFF byte";
  EXPECT_EQ(serialize_progress_payload(p),
            R"({"kind":"log","action":"uninstall","stepIndex":3,"totalSteps":10,)"
            R"("stepName":"bad )"
            "\xEF\xBF\xBD"
            R"( byte","stepProgress":null,)"
            R"("overallProgress":null,"statusMessage":"bad )"
            "\xEF\xBF\xBD"
            R"( byte","timestamp":"2025-03-01 14:02:07"})");
}

TEST(ProgressState, StartsWithItsSevenKeys) {
  // The timestamp is the compact form passed in, and every other value starts empty or zero;
  // comparing as JSON ignores key order.
  EXPECT_EQ(initial_progress_state("20250301_140207"),
            nlohmann::json({{"archive_path", ""},
                            {"completed_step", 0},
                            {"current_step", 0},
                            {"extracted_dir", ""},
                            {"online_version", ""},
                            {"timestamp", "20250301_140207"},
                            {"work_dir", ""}}));
  EXPECT_STREQ(action_word(InstallAction::Install), "install");
  EXPECT_STREQ(action_word(InstallAction::Uninstall), "uninstall");
}

// Each test starts with an empty game folder in a temporary directory and a 10-step install
// context. use() swaps in a fresh sink and context, for example for an uninstall or a different
// game folder.
class Bookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game_);
    use(InstallAction::Install, game_);
  }
  // The log file name is the action word, an underscore and the run timestamp;
  // StepEventOfAnUninstall checks this through ctx_.log_path.
  void use(InstallAction action, const fs::path& game) {
    sink_ = std::make_shared<RecordingSink>();
    ctx_ = testing::make_operation_context(
        {.sink = sink_,
         .action = action,
         .game_dir = game,
         .log_file = std::string(action_word(action)) + "_20250301_140207.log",
         .timestamp = "20250301_140207"});
  }
  fs::path state_file() const { return game_ / "veltrane_progress.json"; }
  // The exact text save_progress_state must write for the given completed and current step. It
  // uses two-space indentation, keys in alphabetical order and the other fields at their initial
  // values.
  static std::string state_text(int completed, int current) {
    return "{\n"
           "  \"archive_path\": \"\",\n"
           "  \"completed_step\": " +
           std::to_string(completed) +
           ",\n"
           "  \"current_step\": " +
           std::to_string(current) +
           ",\n"
           "  \"extracted_dir\": \"\",\n"
           "  \"online_version\": \"\",\n"
           "  \"timestamp\": \"20250301_140207\",\n"
           "  \"work_dir\": \"\"\n"
           "}";
  }

  TempDir tmp_;
  fs::path game_ = tmp_ / "game";
  OperationContext ctx_;
  std::shared_ptr<RecordingSink> sink_;
};

TEST_F(Bookkeeping, LogBeforeTheFirstStepIsStepZeroAtZeroPercent) {
  log_message(ctx_, "Starting install");
  ASSERT_EQ(sink_->events().size(), 1u);
  EXPECT_EQ(sink_->event_names(), std::vector<std::string>{"installer://progress"});
  const ProgressPayload e = sink_->events()[0];
  EXPECT_EQ(e.kind, "log");
  EXPECT_EQ(e.action, InstallAction::Install);
  // Before any begin_step the event reports step 0 and an overall percent of 0, and a log event
  // carries no step percent.
  EXPECT_EQ(e.stepIndex, 0);
  EXPECT_EQ(e.totalSteps, 10);
  EXPECT_EQ(e.stepName, "Starting install");
  EXPECT_EQ(e.statusMessage, "Starting install");
  EXPECT_EQ(e.stepProgress, std::nullopt);
  EXPECT_EQ(e.overallProgress, 0);
  EXPECT_TRUE(std::regex_match(e.timestamp, kNowString)) << e.timestamp;
  EXPECT_FALSE(fs::exists(state_file()));  // logging does not save the progress state
}

TEST_F(Bookkeeping, RunLogLinesAreAppendedOneByOne) {
  log_message(ctx_, "first");
  EXPECT_TRUE(fs::is_directory(game_ / "veltrane_logs"));
  const std::string one = read_all(ctx_.log_path);  // on disk before the next line is written
  log_message(ctx_, "second \xE2\x9C\x93");
  const std::string both = read_all(ctx_.log_path);
  // Each line is the bracketed local time, a space, the message and a newline. The second line
  // must be appended after the first, which stays unchanged.
  const std::regex line(R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\] first\n)");
  EXPECT_TRUE(std::regex_match(one, line)) << one;
  ASSERT_TRUE(both.starts_with(one));
  EXPECT_TRUE(std::regex_match(both.substr(one.size()),
                               std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] second )"
                                          "\xE2\x9C\x93\n")))
      << both;
}

TEST_F(Bookkeeping, BeginStepSavesTheStateBeforeItsEvent) {
  // The sink sees the file as the page would when the event arrives.
  struct FileReadingSink : ProgressSink {
    fs::path file;
    std::vector<std::string> seen;
    // Reads the state file at the moment the event is sent, so the test can see whether begin_step
    // saved the state first.
    void emit(const std::string&, const ProgressPayload&) override {
      seen.push_back(read_all(file));
    }
  };
  auto reader = std::make_shared<FileReadingSink>();
  reader->file = state_file();
  ctx_.app_handle = reader;

  begin_step(ctx_, 4, "Check Java");
  EXPECT_EQ(ctx_.current_step, 4);
  EXPECT_EQ(ctx_.progress_state["current_step"], 4);
  ASSERT_EQ(reader->seen.size(), 1u);
  // At the moment the step event is sent, the file already records current_step 4, with
  // completed_step still 0.
  EXPECT_EQ(reader->seen[0], state_text(0, 4));
}

TEST_F(Bookkeeping, StepAndLogEventsOfAnInstall) {
  begin_step(ctx_, 4, "Check Java");
  log_message(ctx_, "Java found");
  auto events = sink_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "step");
  EXPECT_EQ(events[0].stepIndex, 4);
  EXPECT_EQ(events[0].stepProgress, 0);
  // Step 4 of 10 at 0 % gives (4 - 1) * 10 = 30. The log event that follows reuses the current
  // step and that overall percent.
  EXPECT_EQ(events[0].overallProgress, 30);
  EXPECT_EQ(events[0].stepName, "Check Java");
  EXPECT_EQ(events[1].kind, "log");
  EXPECT_EQ(events[1].stepIndex, 4);
  EXPECT_EQ(events[1].stepProgress, std::nullopt);
  EXPECT_EQ(events[1].overallProgress, 30);

  // 50 % of step 4 gives 30 + 50 * 10 / 100 = 35, and the one text passed in fills both stepName
  // and statusMessage.
  emit_progress(ctx_, "progress", 4, "Installing Java", 50, compute_overall_percent(10, 4, 50));
  const ProgressPayload p = sink_->events().back();
  EXPECT_EQ(p.kind, "progress");
  EXPECT_EQ(p.stepProgress, 50);
  EXPECT_EQ(p.overallProgress, 35);
  EXPECT_EQ(p.stepName, "Installing Java");
  EXPECT_EQ(p.statusMessage, "Installing Java");
}

TEST_F(Bookkeeping, StepEventOfAnUninstall) {
  use(InstallAction::Uninstall, game_);
  begin_step(ctx_, 3, "Remove Folders");
  const ProgressPayload e = sink_->events().at(0);
  EXPECT_EQ(e.kind, "step");
  EXPECT_EQ(e.action, InstallAction::Uninstall);
  EXPECT_EQ(e.totalSteps, 5);
  EXPECT_EQ(e.stepIndex, 3);
  EXPECT_EQ(e.stepProgress, 0);
  // Step 3 of 5 at 0 % gives (3 - 1) * 20 = 40.
  EXPECT_EQ(e.overallProgress, 40);
  EXPECT_EQ(e.stepName, "Remove Folders");
  EXPECT_EQ(e.statusMessage, "Remove Folders");
  EXPECT_EQ(ctx_.log_path.filename(), "uninstall_20250301_140207.log");
}

TEST_F(Bookkeeping, ProgressStateFileFollowsTheSteps) {
  save_progress_state(ctx_);  // an operation that ends before its first step
  EXPECT_EQ(read_all(state_file()), state_text(0, 0));

  begin_step(ctx_, 1, "Version Check");
  complete_step(ctx_, 1);
  begin_step(ctx_, 2, "Download Archive");
  // complete_step records 1 and the next begin_step records 2, and each saves the file, so it
  // holds both values.
  EXPECT_EQ(read_all(state_file()), state_text(1, 2));
  EXPECT_EQ(ctx_.current_step, 2);

  // Any key set on progress_state is saved as given, with the quotes in the path escaped so the
  // file still parses back.
  ctx_.progress_state["work_dir"] = (game_ / "run \"1\"").string();
  save_progress_state(ctx_);
  EXPECT_EQ(nlohmann::json::parse(read_all(state_file()))["work_dir"],
            (game_ / "run \"1\"").string());

  // Removing is idempotent: neither a missing file nor a missing folder is an error.
  remove_progress_state(game_);
  EXPECT_FALSE(fs::exists(state_file()));
  remove_progress_state(game_);               // already gone
  remove_progress_state(tmp_ / "no-folder");  // no folder either
}

TEST_F(Bookkeeping, CompleteStepSendsNoEventAndKeepsTheCurrentStep) {
  begin_step(ctx_, 5, "Backup Existing Folders");
  complete_step(ctx_, 5);
  // Only the step event from begin_step was sent.
  EXPECT_EQ(sink_->events().size(), 1u);
  EXPECT_EQ(ctx_.current_step, 5);
  EXPECT_EQ(ctx_.progress_state["completed_step"], 5);
  EXPECT_EQ(read_all(state_file()), state_text(5, 5));
}

TEST_F(Bookkeeping, StepDelayPausesOnlyAfterStepsBeforeTheLast) {
  // The last step is never paused after: with an hour's delay this returns at once.
  ctx_.request.settings.stepDelayMs = 3'600'000;
  // Completing the last step records it and returns without waiting.
  complete_step(ctx_, ctx_.total_steps);
  EXPECT_EQ(ctx_.progress_state["completed_step"], 10);

  ctx_.request.settings.stepDelayMs = 30;
  auto start = std::chrono::steady_clock::now();
  complete_step(ctx_, 9);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // current_step is still 0 because this test ran no begin_step. The file shows step 9 as
  // completed even though the test reads it only after the pause.
  EXPECT_EQ(read_all(state_file()), state_text(9, 0));  // saved before the pause

  // Zero, negative and the lowest 32-bit delay must not pause; these calls only have to return.
  for (std::int32_t none : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    ctx_.request.settings.stepDelayMs = none;
    complete_step(ctx_, 1);
  }
}

TEST_F(Bookkeeping, UnwritableGameFolderLosesFilesButNotEvents) {
  // Root can write anywhere, so make the game folder's parent a regular file.
  const auto blocker = tmp_.write("blocker", "x");
  use(InstallAction::Install, blocker / "game");
  log_message(ctx_, "before");
  begin_step(ctx_, 1, "Version Check");
  log_message(ctx_, "during");
  complete_step(ctx_, 1);
  save_progress_state(ctx_);
  remove_progress_state(blocker / "game");

  // The three events still go out: the log before, the step event and the log during.
  // complete_step sends none.
  EXPECT_EQ(sink_->events().size(), 3u);
  EXPECT_EQ(ctx_.progress_state["completed_step"], 1);
  EXPECT_EQ(ctx_.current_step, 1);
  // The regular file that blocks the game folder's path is left untouched by the failed writes.
  EXPECT_EQ(read_all(blocker), "x");
}

TEST_F(Bookkeeping, EventFailuresAreIgnored) {
  struct ClosedWindow : ProgressSink {
    int calls = 0;
    void emit(const std::string&, const ProgressPayload&) override {
      ++calls;
      throw std::runtime_error("window closed");
    }
  };
  auto closed = std::make_shared<ClosedWindow>();
  ctx_.app_handle = closed;
  begin_step(ctx_, 1, "Version Check");
  log_message(ctx_, "still logged");
  // begin_step and log_message each tried the sink once, and the exception it threw did not stop
  // the log file write.
  EXPECT_EQ(closed->calls, 2);
  EXPECT_NE(read_all(ctx_.log_path).find("still logged"), std::string::npos);

  ctx_.app_handle.reset();  // no window at all
  log_message(ctx_, "no sink");
  EXPECT_NE(read_all(ctx_.log_path).find("no sink"), std::string::npos);
}

}  // namespace
}  // namespace veltrane
