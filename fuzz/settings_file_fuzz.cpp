// The settings-file reader on any bytes: it never fails, and what it reads comes back unchanged
// from the bytes the writer would store for it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings/settings_file.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::private_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const InstallerSettings first = parse_settings_text(text);

  fuzzing::check(first.archiveChannel == "release" || first.archiveChannel == "beta",
                 "channel is neither release nor beta: " + first.archiveChannel);
  fuzzing::check(first.downloadTimeoutSec > 0 && first.connectTimeoutSec > 0,
                 "a timeout below its floor");
  fuzzing::check(first.stepDelayMs >= 0 && first.ioThrottleMs >= 0, "a delay below zero");

  // The file form keeps the password in clear here (the writer protects it separately), and a
  // clear password is read as stored.
  const std::string stored = serialise_settings_file(settings_to_file_json(first));
  const InstallerSettings second = parse_settings_text(stored);
  fuzzing::check(first == second, "the stored form reads back differently:\n" + stored);
  return 0;
}
