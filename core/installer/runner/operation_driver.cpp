/*
 * Drives one install or uninstall run. run_operation normalises the request, refuses a blank game
 * folder, builds the OperationContext, takes the install lock and runs the action's sequence. It
 * then releases the lock and maps the StepResult to an InstallOutcome. Exceptions are caught at
 * two levels: inside the locked region, so the lock is still released, and around everything, so
 * the caller always gets an outcome. On a result other than Ok, the progress state is saved again
 * after the lock is released.
 */
#include "core/installer/runner/operation_driver.hpp"

#include <exception>
#include <filesystem>

#include "core/installer/runner/folder_steps.hpp"
#include "core/installer/runner/install_sequence.hpp"
#include "core/installer/runner/progress.hpp"
#include "core/installer/runner/request_preparation.hpp"
#include "core/installer/utils/install_lock.hpp"
#include "core/installer/utils/time_text.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

inline constexpr const char* kLockHeldMessage =
    "Another operation seems to be running (lock file present). Please try again later.";
inline constexpr const char* kUnexpectedError = "Unexpected error";
inline constexpr const char* REMOVED_VERSION_FILES[] = {
    "veltraneversion.qvtx", "duskversion.qvtx", "emberlyversion.qvtx", "options.txt"};

// Ok, NeedsConfirmation and Cancelled each set their own flag. Failed sets none of the three, so
// only the message tells what went wrong.
InstallOutcome outcome_of(const StepResult& result) {
  InstallOutcome outcome;
  outcome.message = result.message;
  switch (result.kind) {
    case StepResult::Kind::Ok: outcome.success = true; break;
    case StepResult::Kind::NeedsConfirmation: outcome.requiresConfirmation = true; break;
    case StepResult::Kind::Cancelled: outcome.cancelled = true; break;
    case StepResult::Kind::Failed: break;
  }
  return outcome;
}

// A refusal sets only the message, so the caller sees it as a failure.
InstallOutcome refusal(std::string message) {
  InstallOutcome outcome;
  outcome.message = std::move(message);
  return outcome;
}

// An exception's text as a failure message.
std::string exception_text(const std::exception& e) {
  std::string what = e.what();
  // An empty what() would give a blank failure message, so the generic text stands in.
  return what.empty() ? kUnexpectedError : what;
}

}  // namespace

StepResult run_uninstall_sequence(OperationContext& ctx) {
  const fs::path game = ctx.game_dir();

  begin_step(ctx, 1, UNINSTALL_STEPS[0]);
  log_message(ctx, "Uninstall confirmed by user request.");
  complete_step(ctx, 1);

  begin_step(ctx, 2, UNINSTALL_STEPS[1]);
  if (StepResult backup = backup_existing_folders(ctx); !backup.is_ok()) return backup;
  complete_step(ctx, 2);

  begin_step(ctx, 3, UNINSTALL_STEPS[2]);
  // A pack folder that is a symbolic link is left in place, because symlink_status reports the
  // link rather than its target. Removal errors are ignored and the loop goes on to the next
  // folder.
  for (const char* name : PACK_FOLDERS) {
    std::error_code ec;
    fs::path folder = game / name;
    if (fs::is_directory(fs::symlink_status(folder, ec))) fs::remove_all(folder, ec);
  }
  complete_step(ctx, 3);

  begin_step(ctx, 4, UNINSTALL_STEPS[3]);
  for (const char* name : REMOVED_VERSION_FILES) {
    std::error_code ec;
    // A file that does not exist is not an error here; the error code absorbs it.
    fs::remove(game / name, ec);
  }
  complete_step(ctx, 4);

  begin_step(ctx, 5, UNINSTALL_STEPS[4]);
  // The file is removed before the done event, so a finished uninstall leaves no progress-state
  // file behind.
  remove_progress_state(game);
  emit_progress(ctx, "done", 5, "Uninstall complete.", 100, 100);
  return StepResult::ok("Uninstall complete.");
}

namespace {

// Runs the action's sequence. An exception from inside a step (an allocation that failed, say)
// ends the run as a failure like any other, so the lock is still released after it.
StepResult run_sequence(OperationContext& ctx) {
  try {
    return ctx.request.action == InstallAction::Uninstall ? run_uninstall_sequence(ctx)
                                                          : run_install_sequence(ctx);
  } catch (const std::exception& e) {
    return StepResult::failed(exception_text(e));
  } catch (...) {
    return StepResult::failed(kUnexpectedError);
  }
}

InstallOutcome run_operation_unguarded(std::shared_ptr<ProgressSink> app_handle,
                                       InstallRequest request, CancelFlag cancel_flag) {
  request.settings = normalise_request_settings(std::move(request.settings));
  // A blank game folder would put the lock, logs and pack folders into the working folder.
  if (text::is_blank(request.settings.minecraftDir))
    return refusal("Minecraft directory is required.");

  OperationContext ctx;
  // Duplicate skip indices collapse into one entry in the set.
  ctx.skip_set.insert(request.skipSteps.begin(), request.skipSteps.end());
  const fs::path game = request.settings.minecraftDir;
  const fs::path logs = game / "veltrane_logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  // The log is named after the action and a compact timestamp, for example install_<time>.log
  // under veltrane_logs. A failure to create the folder is ignored here.
  ctx.log_path = logs / (std::string(action_word(request.action)) + "_" + compact_timestamp() + ".log");
  ctx.progress_state = initial_progress_state(compact_timestamp());
  // These counts match the step counts of the two sequences and feed every percentage computed by
  // compute_overall_percent.
  ctx.total_steps = request.action == InstallAction::Uninstall ? 5 : 10;
  ctx.app_handle = std::move(app_handle);
  ctx.cancel_flag = std::move(cancel_flag);
  ctx.request = std::move(request);

  auto lock = acquire_install_lock(game);
  // The lock is taken before any step logs anything, so a refusal here leaves no log file.
  if (!lock) return refusal(lock.error());
  if (*lock == LockResult::AlreadyHeld) return refusal(kLockHeldMessage);

  StepResult result = run_sequence(ctx);
  // The lock is released whatever the result, since run_sequence turns every exception into a
  // StepResult.
  release_install_lock(game);
  if (!result.is_ok()) save_progress_state(ctx);
  return outcome_of(result);
}

}  // namespace

InstallOutcome run_operation(std::shared_ptr<ProgressSink> app_handle, InstallRequest request,
                             CancelFlag cancel_flag) {
  // Nothing escapes to the caller: an exception outside the steps (before the lock is taken or
  // after it is released) ends in an outcome too.
  try {
    return run_operation_unguarded(std::move(app_handle), std::move(request),
                                   std::move(cancel_flag));
  } catch (const std::exception& e) {
    return refusal(exception_text(e));
  } catch (...) {
    return refusal(kUnexpectedError);
  }
}

}  // namespace veltrane
