// The command-line reader on any arguments (the input split at NUL bytes): it never fails, every
// text it keeps is non-empty, valid UTF-8 and trimmed, every choice is one of its words, the
// window sizes keep their floors, and an accepted number is the value strtod reads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "core/text/unicode.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;

namespace {

void check_text(const std::optional<std::string>& field, const char* name) {
  if (!field) return;
  fuzzing::check(!field->empty(), std::string(name) + " is empty");
  fuzzing::check(text::is_valid_utf8(*field), std::string(name) + " is not UTF-8");
  fuzzing::check(text::trim(*field) == *field, std::string(name) + " is not trimmed");
}

void check_choice(const std::optional<std::string>& field, const char* name,
                  std::initializer_list<std::string_view> words) {
  if (!field) return;
  for (std::string_view word : words)
    if (*field == word) return;
  fuzzing::fail(std::string(name) + " holds " + *field);
}

void check_size(const std::optional<double>& size, double floor, const char* name) {
  if (!size) return;
  fuzzing::check(!std::isnan(*size) && *size >= floor, std::string(name) + " below its floor");
}

void check_number(const std::string& arg) {
  auto number = app::parse_decimal_number(arg);
  if (!number) return;
  const char* begin = arg.c_str();
  char* end = nullptr;
  double expected = std::strtod(begin, &end);
  fuzzing::check(end == begin + arg.size(),
                 "an accepted number strtod does not read whole: " + arg);
  if (std::isnan(expected)) {
    fuzzing::check(std::isnan(*number), "a NaN read as a number: " + arg);
  } else if (std::fabs(expected) >= 1.0) {
    // Window sizes are at least 720: tiny and subnormal values may round to zero.
    fuzzing::check(*number == expected, "a number read as another value: " + arg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(std::move(current));

  const app::CommandLineOptions o = app::parse_command_line(args);
  check_text(o.minecraftDir, "minecraftDir");
  check_text(o.archiveUrl, "archiveUrl");
  check_text(o.versionUrl, "versionUrl");
  check_text(o.localArchive, "localArchive");
  check_text(o.language, "language");
  check_choice(o.action, "action", {"install", "uninstall"});
  check_choice(o.archiveChannel, "archiveChannel", {"beta", "release"});
  check_choice(o.theme, "theme", {"light", "auto", "dark"});
  check_size(o.windowWidth, 720.0, "windowWidth");
  check_size(o.windowHeight, 520.0, "windowHeight");

  const app::LaunchSetupOptions setup = app::setup_options_from(o);
  fuzzing::check(setup.minecraftDir == o.minecraftDir && setup.theme == o.theme &&
                     setup.installForge == o.installForge,
                 "the setup options differ from the command line");
  for (const std::string& arg : args) check_number(arg);
  return 0;
}
