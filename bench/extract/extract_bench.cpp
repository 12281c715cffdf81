// One extraction with extract_zip_archive, for bench/extract/run.sh: unpacks
// ARCHIVE into TARGET (which should be missing or empty) and prints the time taken and the
// number of events. The events go to a sink that only counts them, or nowhere with
// --no-events (to see what the event path costs).
//
//   extract_bench ARCHIVE TARGET [--password TEXT] [--threads N] [--no-events]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/installer/runner/zip_extraction.hpp"
#include "tests/support/operation_context.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: extract_bench ARCHIVE TARGET [--password TEXT] [--threads N] "
                 "[--no-events]\n");
    return 2;
  }
  auto sink = std::make_shared<CountingSink>();
  veltrane::OperationContext ctx =
      veltrane::testing::make_operation_context({.sink = sink, .current_step = 3});
  ctx.request.settings.archivePassword = "unused";
  veltrane::ExtractionTuning tuning;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      ctx.request.settings.archivePassword = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      tuning.threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--no-events") {
      ctx.app_handle = nullptr;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }

  auto start = std::chrono::steady_clock::now();
  veltrane::StepResult result = veltrane::extract_zip_archive(ctx, argv[1], argv[2], tuning);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result.is_ok()) {
    std::fprintf(stderr, "extraction failed: %s\n", result.message.c_str());
    return 1;
  }
  std::printf("%.3f s, %llu events, last at %u%%\n", seconds,
              static_cast<unsigned long long>(sink->events), sink->last_percent);
  return 0;
}
