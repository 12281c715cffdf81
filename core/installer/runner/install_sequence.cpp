/*
 * Runs install steps 1 to 9 in table order on the operation's thread, then cleanup, then sends the
 * done event. Steps 1, 3 and 4 are defined here; the rest come from the download, folder and Forge
 * modules. The steps share state through the context: step 3 reads archive_path and work_dir and
 * sets extracted_dir, which later steps read, so the table order must hold. The first result that
 * is not ok ends the run and is returned unchanged.
 */
#include "core/installer/runner/install_sequence.hpp"

#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include "core/installer/runner/archive_download.hpp"
#include "core/installer/runner/folder_steps.hpp"
#include "core/installer/runner/forge_step.hpp"
#include "core/installer/runner/online_version.hpp"
#include "core/installer/runner/progress.hpp"
#include "core/installer/runner/step_frame.hpp"
#include "core/installer/runner/zip_extraction.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "core/installer/utils/installer_discovery.hpp"
#include "core/installer/utils/java_detection.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/filesystem.hpp"
#include "core/platform/process.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

// Sends the step's own percent together with the overall percent computed from the step index and
// total_steps.
void step_event(OperationContext& ctx, std::uint8_t index, std::string_view message,
                std::uint8_t percent) {
  emit_progress(ctx, "progress", index, message, percent,
                compute_overall_percent(ctx.total_steps, index, percent));
}

// Step 1.
StepResult check_version(OperationContext& ctx) {
  const auto& s = ctx.settings();
  OnlineVersionResult fetched = fetch_online_version(s);
  if (fetched.error) log_message(ctx, *fetched.error);
  std::string online = fetched.version.value_or(std::string());
  std::string effective_online = effective_version(online, s.archiveChannel);
  // The effective version is stored, not the raw one, so step 9 writes the channel-adjusted value.
  // It is also saved to the progress state at once.
  ctx.online_version = effective_online;
  ctx.progress_state["online_version"] = effective_online;
  save_progress_state(ctx);

  std::string local = read_installed_version(s.minecraftDir);
  std::string effective_local = effective_version(local, s.archiveChannel);
  // Without an online version there is nothing to compare, so the step carries on instead of
  // asking.
  if (effective_online.empty()) {
    log_message(ctx, "Proceeding without online version; local version is " +
                         display_version(local, s.archiveChannel));
  } else if (effective_online == effective_local) {
    // A match stops the run with a confirmation request unless forceReinstall is set.
    if (!ctx.request.forceReinstall)
      return StepResult::needs_confirmation("Local version matches online version. Reinstall anyway?");
    log_message(ctx, "Local version matches online version. Force reinstall enabled, continuing.");
  } else {
    log_message(ctx, "Local version " + display_version(local, s.archiveChannel) +
                         " -> updating to " + display_version(online, s.archiveChannel));
  }
  step_event(ctx, 1, "Version checked.", 100);
  return StepResult::ok();
}

bool has_zip_extension(const fs::path& archive) {
  // Only the text after the last dot counts: "pack.ZIP" gives "ZIP", which passes the ASCII
  // case-insensitive compare, while a name with no dot fails.
  std::string name = archive.filename().native();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  return text::is_valid_utf8(ext) && text::iequals_ascii(ext, "zip");
}

// Step 3.
StepResult extract_archive(OperationContext& ctx) {
  if (!ctx.archive_path) return StepResult::failed("No archive to extract");
  if (!ctx.work_dir) return StepResult::failed("Work directory missing");
  fs::path target = *ctx.work_dir / "extracted";
  std::error_code ec;
  // A leftover extracted folder is removed first so files of an old archive never mix with the new
  // ones. Errors here are ignored, and ensure_dir reports a real problem.
  if (fs::is_directory(target, ec)) fs::remove_all(target, ec);
  if (auto made = ensure_dir(target); !made) return StepResult::failed(made.error());
  if (text::is_blank(ctx.settings().archivePassword))
    return StepResult::failed(
        "Archive password required. Continue and enter the password to extract files.");
  if (!has_zip_extension(*ctx.archive_path))
    return StepResult::failed("Extraction failed. Archive must be a .zip file.");

  log_message(ctx, "Extracting via built-in extractor.");
  step_event(ctx, 3, "Extracting archive...", 2);
  StepResult result = extract_zip_archive(ctx, *ctx.archive_path, target);
  // A cancel passes through unchanged. Any other failure is logged and returned with the
  // "Extraction failed." prefix.
  if (result.kind == StepResult::Kind::Cancelled) return result;
  if (!result.is_ok()) {
    log_message(ctx, "Built-in extraction failed: " + result.message);
    return StepResult::failed("Extraction failed. " + result.message);
  }
  // extracted_dir is set only after a successful extraction, so later steps never work on a
  // partial folder.
  ctx.extracted_dir = target;
  ctx.progress_state["extracted_dir"] = platform::path_text(target);
  save_progress_state(ctx);
  log_message(ctx, "Extracted archive to " + platform::path_text(target));
  step_event(ctx, 3, "Extraction complete.", 100);
  return StepResult::ok();
}

bool has_msi_extension(const fs::path& installer) {
  // extension() includes the dot, so a size of 4 means exactly three characters after it;
  // "setup.MSI" gives ".MSI", which is compared as "MSI".
  std::string ext = installer.extension().native();
  return ext.size() == 4 && text::iequals_ascii(std::string_view(ext).substr(1), "msi");
}

// Step 4.
StepResult check_java(OperationContext& ctx) {
  const std::string& configured = ctx.settings().javaPath;
  // A Java that is already found ends the step without looking into the archive.
  if (std::string java = detect_java(configured); !java.empty()) {
    log_message(ctx, "Java found: " + java);
    step_event(ctx, 4, "Java ready.", 100);
    return StepResult::ok();
  }
  if (!ctx.extracted_dir) return StepResult::failed("Nothing extracted; cannot search Java installer.");
  auto installer = find_java_installer(*ctx.extracted_dir);
  if (!installer)
    return StepResult::failed(
        "Java not found and no installer bundled. Please install Java (JRE/JDK 8+).");
  log_message(ctx, "Java not found. Attempting to run included installer: " +
                       platform::path_text(*installer));

  platform::ProcessOptions options;
  // An .msi is passed to msiexec with /i and its path as one argument. Any other installer is
  // started directly as the program.
  if (has_msi_extension(*installer)) {
    options.program = "msiexec";
    options.args = {"/i", platform::path_text(*installer)};
  } else {
    options.program = installer->string();
  }
  // Output is inherited rather than piped, so nothing here has to drain it while waiting.
  options.stdout_mode = platform::Stdio::Inherit;
  options.stderr_mode = platform::Stdio::Inherit;
  auto child = platform::Process::start(options);
  if (!child) return fail_with_io_error(child.error());
  // Blocks until the installer exits; the cancel flag is not checked during this wait.
  auto status = child->wait();
  if (!status) return fail_with_io_error(status.error());
  if (!status->success())
    return StepResult::failed("Java installer failed. Please install Java manually and retry.");
  // A successful exit code alone is not enough: Java is detected again with the same configured
  // path before the step succeeds.
  if (detect_java(configured).empty())
    return StepResult::failed(
        "Java still not available after installation. Please install Java and try again.");
  step_event(ctx, 4, "Java ready.", 100);
  return StepResult::ok();
}

}  // namespace

// Wraps the error text as a failed result with no prefix added.
StepResult fail_with_io_error(const std::string& error_text) { return StepResult::failed(error_text); }

StepResult run_install_sequence(OperationContext& ctx) {
  using StepBody = StepResult (*)(OperationContext&);
  // Steps run either inside the frame here or, for the routines that frame themselves, directly.
  struct Step {
    std::uint8_t index;
    StepBody body;
    bool framed_here;
  };
  static constexpr Step kSteps[] = {
      {1, check_version, true},          {2, download_archive, false},
      {3, extract_archive, true},        {4, check_java, true},
      {5, backup_existing_folders, true}, {6, copy_new_files, true},
      {7, run_forge_installer, false},   {8, overwrite_options, false},
      {9, record_installed_version, false},
  };
  // complete_step follows only an ok result, so a failed, cancelled or confirmation-needing step
  // is never marked complete.
  for (const Step& step : kSteps) {
    StepResult result = step.framed_here
                            ? run_framed_step(ctx, step.index, [&] { return step.body(ctx); })
                            : step.body(ctx);
    if (!result.is_ok()) return result;
    complete_step(ctx, step.index);
  }
  // Cleanup runs after the table and is not followed by complete_step. Its result is checked like
  // the others.
  if (StepResult cleanup = cleanup_temporary_files(ctx); !cleanup.is_ok()) return cleanup;
  // The done event carries the last step index, with 100 for both the step and overall percent.
  emit_progress(ctx, "done", ctx.total_steps, "Installation complete.", 100, 100);
  return StepResult::ok("Installation Complete!");
}

}  // namespace veltrane
