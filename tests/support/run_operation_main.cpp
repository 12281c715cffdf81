// A whole operation in a process of its own, for the tests that kill one midway:
//
//   veltrane_run_operation SETTINGS_FILE [install|uninstall]
//
// reads the settings from SETTINGS_FILE (the settings-file form), runs the operation through
// run_operation and prints every event as a line "event KIND STEP PERCENT MESSAGE" (PERCENT "-"
// when there is none) and at the end "outcome RESULT MESSAGE", RESULT being success, failed,
// cancelled or confirm. Each line is flushed at once. The exit code is 0 for a success.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "core/installer/runner/operation_driver.hpp"
#include "core/settings/settings_file.hpp"

namespace {

using namespace veltrane;

class PrintingSink : public ProgressSink {
 public:
  void emit(const std::string&, const ProgressPayload& p) override {
    std::lock_guard lock(mutex_);
    std::string percent = p.stepProgress ? std::to_string(*p.stepProgress) : "-";
    std::printf("event %s %u %s %s\n", p.kind.c_str(), unsigned{p.stepIndex}, percent.c_str(),
                p.statusMessage.c_str());
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SETTINGS_FILE [install|uninstall]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  InstallRequest request;
  request.settings = parse_settings_text(text);
  if (argc == 3 && std::string(argv[2]) == "uninstall") request.action = InstallAction::Uninstall;

  InstallOutcome outcome = run_operation(std::make_shared<PrintingSink>(), request,
                                         std::make_shared<std::atomic<bool>>(false));
  const char* result = outcome.success                ? "success"
                       : outcome.cancelled            ? "cancelled"
                       : outcome.requiresConfirmation ? "confirm"
                                                      : "failed";
  std::printf("outcome %s %s\n", result, outcome.message.c_str());
  std::fflush(stdout);
  return outcome.success ? 0 : 1;
}
