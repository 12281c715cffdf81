#include "core/installer/runner/forge_step.hpp"

#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "core/installer/runner/progress.hpp"
#include "core/installer/runner/step_frame.hpp"
#include "core/installer/types.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "core/installer/utils/installer_discovery.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/platform/filesystem.hpp"
#include "core/platform/process.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kForgeStep = 7;
constexpr const char* kDefaultJarName = "forge-installer.jar";
constexpr auto kPollInterval = 240ms;
constexpr auto kTickInterval = 620ms;
constexpr std::uint8_t kLastTickFrom = 95;

void forge_event(OperationContext& ctx, std::string_view message, std::uint8_t percent) {
  emit_progress(ctx, "progress", kForgeStep, message, percent,
                compute_overall_percent(ctx.total_steps, kForgeStep, percent));
}

// The jar's place in the game folder: its own file name, or the default when that name is not
// valid Unicode.
fs::path copy_target(const fs::path& game, const fs::path& jar) {
  std::string name = jar.filename().string();
  return game / (text::is_valid_utf8(name) ? name : std::string(kDefaultJarName));
}

// A detected "java.exe" gives way to the "javaw.exe" beside it, which opens no console.
std::string forge_java_program(const std::string& detected) {
  fs::path java(detected);
  if (!text::iequals_ascii(platform::path_text(java.filename()), "java.exe")) return detected;
  fs::path javaw = java.parent_path() / "javaw.exe";
  return platform::is_file(javaw) ? javaw.string() : detected;
}

// The installer's two output pipes, each drained by a thread of its own into a byte buffer that
// comes back through the join. Without pipes it holds no threads and reads nothing.
class OutputReaders {
 public:
  explicit OutputReaders(platform::Process& child) {
    start(out_thread_, out_, child.take_stdout());
    start(err_thread_, err_, child.take_stderr());
  }
  ~OutputReaders() { stop(); }
  OutputReaders(const OutputReaders&) = delete;
  OutputReaders& operator=(const OutputReaders&) = delete;

  // Waits until both pipes are at their end (output first, then error) and hands over the bytes.
  std::pair<std::string, std::string> join() {
    if (out_thread_.joinable()) out_thread_.join();
    if (err_thread_.joinable()) err_thread_.join();
    return {std::move(out_), std::move(err_)};
  }

  // Ends both readers now, whether or not their pipes are at the end (something the installer
  // started may still hold them open), and joins them; what they read is dropped.
  void stop() {
    interrupt_.notify();
    join();
  }

 private:
  void start(std::thread& thread, std::string& sink, platform::UniqueFd pipe) {
    if (!pipe) return;
    thread = std::thread([this, &sink, fd = std::move(pipe)]() mutable {
      try {
        sink = platform::read_to_end(std::move(fd), &interrupt_);
      } catch (...) {
        sink.clear();  // a reader that fails counts as having read nothing
      }
    });
  }

  platform::ReadInterrupt interrupt_;
  std::string out_, err_;
  std::thread out_thread_, err_thread_;
};

// Logs each line of the installer's output: split at line feeds, trimmed, blank lines left out.
void log_output(OperationContext& ctx, const std::string& bytes) {
  std::string text = text::to_utf8_lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) log_message(ctx, line);
  }
}

// Watches the started installer until it ends, the exit test fails or the user cancels.
StepResult watch_installer(OperationContext& ctx, platform::Process& child, bool show_output) {
  OutputReaders readers(child);
  std::uint8_t percent = 25;
  auto last_tick = std::chrono::steady_clock::now();
  for (;;) {
    if (ctx.cancel_requested()) {
      (void)child.kill();
      (void)child.wait();
      readers.stop();
      return StepResult::cancelled();
    }
    auto exited = child.try_wait();
    if (!exited) {
      // The child cannot be told apart from a stranger any more: leave it alone.
      readers.stop();
      return StepResult::failed("Failed while waiting for Forge installer: " + exited.error());
    }
    if (exited->has_value()) {
      auto [out, err] = readers.join();
      if (show_output) {
        log_output(ctx, out);
        log_output(ctx, err);
      }
      if (!(*exited)->success()) return StepResult::failed("Forge installer failed");
      forge_event(ctx, "Forge installed.", 100);
      return StepResult::ok();
    }
    auto now = std::chrono::steady_clock::now();
    if (std::uint8_t next = next_forge_percent(percent, now - last_tick); next != percent) {
      percent = next;
      forge_event(ctx, "Installing Forge...", percent);
      last_tick = now;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

StepResult fail_forge_start(const std::string& error) {
  return StepResult::failed("Failed to start Forge installer: " + error);
}

StepResult fail_forge_copy(const std::string& /*error*/) {
  return StepResult::failed("Failed to copy Forge installer to .minecraft");
}

std::uint8_t next_forge_percent(std::uint8_t percent,
                                std::chrono::steady_clock::duration since_last_tick) {
  if (percent <= kLastTickFrom && since_last_tick >= kTickInterval) return percent + 1;
  return percent;
}

namespace {
StepResult run_forge_installer_body(OperationContext& ctx) {
  const InstallerSettings& settings = ctx.settings();
  if (!settings.installForge) {
    log_message(ctx, "Forge installation disabled; skipping.");
    return StepResult::ok();
  }
  if (!ctx.extracted_dir) return StepResult::ok();

  std::string jar_name(text::trim(settings.forgeInstallerName));
  if (jar_name.empty()) jar_name = kDefaultJarName;
  std::optional<fs::path> jar = find_forge_installer(*ctx.extracted_dir, jar_name);
  if (!jar) {
    log_message(ctx, "Forge installer not found in archive; skipping Forge installation.");
    return StepResult::ok();
  }
  const fs::path game = ctx.game_dir();
  const fs::path target = copy_target(game, *jar);

  forge_event(ctx, "Preparing Forge setup...", 10);
  if (auto copied = copy_file(*jar, target); !copied) return fail_forge_copy(copied.error());
  log_message(ctx, "Copied Forge installer to " + platform::path_text(target));

  std::string detected = detect_java(settings.javaPath);
  if (detected.empty()) return StepResult::failed("Java missing for Forge installer");
  std::string java = forge_java_program(detected);

  log_message(ctx, "Running Forge installer.");
  const bool show_output = settings.showForgeInstallerLogs;
  if (!show_output)
    log_message(ctx,
                "Forge installer running (output suppressed; enable in Settings -> Advanced to "
                "show).");
  forge_event(ctx, "Installing Forge...", 25);

  platform::ProcessOptions options;
  options.program = java;
  // The installer runs in the game folder, so a relative game folder must not be applied twice.
  std::error_code ec;
  fs::path jar_argument = fs::absolute(target, ec);
  options.args = {"-jar", (ec ? target : jar_argument).string(), "--installClient"};
  options.working_dir = game;
  options.stdout_mode = options.stderr_mode =
      show_output ? platform::Stdio::Pipe : platform::Stdio::Null;
  options.creation_flags = platform::kCreateNoWindow;
  auto child = platform::Process::start(options);
  if (!child) return fail_forge_start(child.error());
  return watch_installer(ctx, *child, show_output);
}
}  // namespace

StepResult run_forge_installer(OperationContext& ctx) {
  return run_framed_step(ctx, kForgeStep, [&] { return run_forge_installer_body(ctx); });
}

}  // namespace veltrane
