// Times the "Copy New Files" step against `cp -r` of the same pack folders.
//   copy_bench <extracted pack tree> <scratch folder> [rounds]
// Each round removes both targets, flushes dirty pages (sync) and times both copies, in
// alternating order. Prints every round, the medians and the ratio ours / cp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/runner/folder_steps.hpp"
#include "core/installer/types.hpp"
#include "core/platform/process.hpp"
#include "tests/support/operation_context.hpp"

namespace fs = std::filesystem;
using namespace veltrane;

namespace {

// Counts every progress event the copy step emits; main prints the count from the latest run of
// the step.
class CountingSink : public ProgressSink {
 public:
  void emit(const std::string&, const ProgressPayload&) override { ++events; }
  int events = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a single `cp -r` with each pack folder present in the tree as a source and "game/" as the
// target, so each folder lands as game/<name>. The time runs from spawn to exit, and any failure
// exits the program.
double time_cp(const fs::path& tree, const fs::path& game) {
  fs::create_directories(game);
  std::vector<std::string> args = {"-r"};
  for (const char* name : PACK_FOLDERS)
    if (fs::is_directory(tree / name)) args.push_back((tree / name).string());
  args.push_back(game.string() + "/");
  platform::ProcessOptions options;
  options.program = "cp";
  options.args = args;
  auto start = std::chrono::steady_clock::now();
  auto child = platform::Process::start(options);
  if (!child) {
    std::fprintf(stderr, "cp: %s\n", child.error().c_str());
    std::exit(1);
  }
  auto status = child->wait();
  double elapsed = seconds_since(start);
  if (!status || !status->success()) {
    std::fprintf(stderr, "cp failed\n");
    std::exit(1);
  }
  return elapsed;
}

// The throttle is set to 0 so the step's I/O pauses do not add to the timing; events is
// overwritten with this run's count.
double time_step(const fs::path& tree, const fs::path& game, int& events) {
  auto sink = std::make_shared<CountingSink>();
  OperationContext ctx = testing::make_operation_context(
      {.sink = sink, .game_dir = game, .current_step = 6, .extracted_dir = tree});
  ctx.request.settings.ioThrottleMs = 0;
  auto start = std::chrono::steady_clock::now();
  StepResult result = copy_new_files(ctx);
  double elapsed = seconds_since(start);
  if (!result.is_ok()) {
    std::fprintf(stderr, "copy step failed: %s\n", result.message.c_str());
    std::exit(1);
  }
  events = sink->events;
  return elapsed;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // Example: {3,1,2} sorts to {1,2,3} and gives 2; {4,1,3,2} gives (2+3)/2 = 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Errors are ignored because the target is missing in the first round; sync writes back the
// previous copy's dirty pages so they are not charged to the next timing.
void fresh(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  ::sync();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <extracted pack tree> <scratch folder> [rounds]\n", argv[0]);
    return 2;
  }
  fs::path tree = argv[1], scratch = argv[2];
  // A non-numeric count gives 0 from atoi, which is raised to 1.
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  fs::path cp_game = scratch / "game-cp", our_game = scratch / "game-step";
  std::vector<double> cp_times, our_times;
  int events = 0;
  for (int round = 0; round < rounds; ++round) {
    double cp_s = 0, our_s = 0;
    for (int leg = 0; leg < 2; ++leg) {
      // Round 0 runs cp first, round 1 runs the step first, and so on, so neither side always gets
      // the warmer cache.
      bool cp_leg = (round + leg) % 2 == 0;
      fresh(cp_leg ? cp_game : our_game);
      if (cp_leg)
        cp_s = time_cp(tree, cp_game);
      else
        our_s = time_step(tree, our_game, events);
    }
    cp_times.push_back(cp_s);
    our_times.push_back(our_s);
    std::printf("round %d: cp -r %.3f s, copy step %.3f s (%d events)\n", round + 1, cp_s, our_s,
                events);
  }
  // The step's copy must be the same as the tree.
  for (const char* name : PACK_FOLDERS) {
    if (!fs::is_directory(tree / name)) continue;
    platform::ProcessOptions diff;
    diff.program = "diff";
    diff.args = {"-rq", (tree / name).string(), (our_game / name).string()};
    auto child = platform::Process::start(diff);
    // The diff is checked only for the step's copy, which is still on disk from the last round.
    if (!child || !child->wait().value_or(platform::ExitStatus{}).success()) {
      std::fprintf(stderr, "the copy step's %s differs from the tree\n", name);
      return 1;
    }
  }
  std::printf("copy step result identical to the tree\n");
  // Both targets are removed before the medians are printed.
  fresh(cp_game);
  fresh(our_game);
  double cp_m = median(cp_times), our_m = median(our_times);
  std::printf("median: cp -r %.3f s, copy step %.3f s, ratio copy step / cp -r = %.2f\n", cp_m,
              our_m, our_m / cp_m);
  return 0;
}
