// Runs one whole install through run_operation and tells how long each step took.
//
//   install_bench GAME PACK_URL VERSION_URL [--password TEXT] [--timeline FILE]
//
// GAME is the game folder (it may hold an older install); the pack and the version file are
// fetched from the two links. Step delays and the Forge installer are off. Prints one line:
//   total=SECONDS s1=SECONDS ... s10=SECONDS rss_mib=PEAK
// where sN is the time from the start of step N to the start of the next step (or the end).
// With --timeline every event (step starts and log lines) goes to FILE with its time offset.
// Exits 1 when the install does not succeed.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/installer/runner/operation_driver.hpp"
#include "core/installer/types.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps when each step began and, for the timeline, every step start and log line.
class TimingSink : public veltrane::ProgressSink {
 public:
  explicit TimingSink(Clock::time_point start) : start_(start) {}

  void emit(const std::string&, const veltrane::ProgressPayload& payload) override {
    double at = std::chrono::duration<double>(Clock::now() - start_).count();
    std::lock_guard lock(mutex_);
    if (payload.kind == "step") step_start_[payload.stepIndex] = at;
    if (payload.kind == "step" || payload.kind == "log" || payload.kind == "done")
      lines_.push_back({at, payload.kind, payload.stepIndex, payload.statusMessage});
  }

  std::map<int, double> step_starts() const {
    std::lock_guard lock(mutex_);
    return step_start_;
  }

  void write_timeline(std::FILE* out) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
      std::fprintf(out, "%8.3f  %-4s %2d  %s\n", line.at, line.kind.c_str(), line.step,
                   line.message.c_str());
  }

 private:
  struct Line {
    double at;
    std::string kind;
    int step;
    std::string message;
  };
  const Clock::time_point start_;
  mutable std::mutex mutex_;
  std::map<int, double> step_start_;
  std::vector<Line> lines_;
};

int usage() {
  std::fprintf(stderr,
               "usage: install_bench GAME PACK_URL VERSION_URL [--password TEXT] "
               "[--timeline FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  veltrane::InstallRequest request;
  request.action = veltrane::InstallAction::Install;
  auto& s = request.settings;
  s.minecraftDir = argv[1];
  s.modpackUrl = argv[2];
  s.remoteVersionUrl = argv[3];
  s.archivePassword = "unused";  // a plain pack opens with any password; a blank one is refused
  s.stepDelayMs = 0;
  s.installForge = false;
  std::string timeline;
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      s.archivePassword = argv[++i];
    } else if (arg == "--timeline" && i + 1 < argc) {
      timeline = argv[++i];
    } else {
      return usage();
    }
  }

  Clock::time_point start = Clock::now();
  auto sink = std::make_shared<TimingSink>(start);
  veltrane::InstallOutcome outcome =
      veltrane::run_operation(sink, request, std::make_shared<std::atomic<bool>>(false));
  double total = std::chrono::duration<double>(Clock::now() - start).count();

  if (!timeline.empty()) {
    if (std::FILE* out = std::fopen(timeline.c_str(), "w")) {
      sink->write_timeline(out);
      std::fprintf(out, "%8.3f  end      %s\n", total, outcome.message.c_str());
      std::fclose(out);
    }
  }
  if (!outcome.success) {
    std::fprintf(stderr, "install failed: %s\n", outcome.message.c_str());
    return 1;
  }

  std::printf("total=%.3f", total);
  auto starts = sink->step_starts();
  for (auto it = starts.begin(); it != starts.end(); ++it) {
    auto next = std::next(it);
    double end = next == starts.end() ? total : next->second;
    std::printf(" s%d=%.3f", it->first, end - it->second);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(" rss_mib=%.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
