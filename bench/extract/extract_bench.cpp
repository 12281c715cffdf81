// Times extract_zip_archive on one archive: runs it several times into a fresh folder and
// prints each time and the median. The events go to a sink that only counts them (or nowhere,
// to measure what the event path costs).
//
//   extract_bench ARCHIVE TARGET [--password TEXT] [--threads N] [--runs N] [--no-events]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/installer/runner/zip_extraction.hpp"

namespace {

class CountingSink : public veltrane::ProgressSink {
 public:
  void emit(const std::string&, const veltrane::ProgressPayload& payload) override {
    ++events;
    last_percent = payload.stepProgress.value_or(0);
  }
  std::uint64_t events = 0;
  unsigned last_percent = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: extract_bench ARCHIVE TARGET [--password TEXT] [--threads N] [--runs N] "
               "[--no-events]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::filesystem::path archive = argv[1];
  std::filesystem::path target = argv[2];
  std::string password = "unused";
  unsigned threads = 0;
  int runs = 5;
  bool events = true;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      password = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-events") {
      events = false;
    } else {
      return usage();
    }
  }

  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
    std::filesystem::create_directories(target, ec);
    ::sync();

    auto sink = std::make_shared<CountingSink>();
    veltrane::OperationContext ctx;
    if (events) ctx.app_handle = sink;
    ctx.cancel_flag = std::make_shared<std::atomic<bool>>(false);
    ctx.total_steps = 10;
    ctx.request.settings.archivePassword = password;

    auto start = std::chrono::steady_clock::now();
    veltrane::StepResult result =
        veltrane::extract_zip_archive(ctx, archive, target, veltrane::ExtractionTuning{threads});
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.is_ok()) {
      std::fprintf(stderr, "extraction failed: %s\n", result.message.c_str());
      return 1;
    }
    seconds.push_back(elapsed);
    std::printf("run %d: %.3f s, %llu events, last %u%%\n", run + 1, elapsed,
                static_cast<unsigned long long>(sink->events), sink->last_percent);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("median %.3f\n", seconds[seconds.size() / 2]);
  return 0;
}
