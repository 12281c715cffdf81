/*
 * Allows at most one install at a time through two guarded fields of InstallerState,
 * operation_running and cancel_flag. begin_install_run sets the running mark and publishes a new
 * cancel flag, end_install_run clears both, and cancel_install sets whatever flag is currently
 * published. run_install combines these: it admits the run, runs the operation on a blocking
 * worker, and ends the run before replying.
 */
#include "app/install_commands.hpp"

#include <atomic>
#include <memory>

namespace veltrane::app {

tl::expected<CancelFlag, InstallReply> begin_install_run(InstallerState& state) {
  {
    auto running = state.operation_running.lock();
    if (running.poisoned())
      return tl::unexpected(InstallReply(tl::unexpect, kFailedToLockInstallerState));
    // A second run while one is active gets a normal outcome carrying a message, not an error.
    if (*running) {
      InstallOutcome refusal;
      refusal.message = kAnotherOperationRunning;
      return tl::unexpected(InstallReply(std::move(refusal)));
    }
    *running = true;
  }
  // From here every way out clears the running mark again.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    auto stored = state.cancel_flag.lock();
    if (!stored.poisoned()) {
      *stored = flag;
      return flag;
    }
  }
  // Rolls back the running mark already set, so a poisoned cancel state does not block every later
  // run.
  end_install_run(state);
  return tl::unexpected(InstallReply(tl::unexpect, kFailedToSetCancelState));
}

void end_install_run(InstallerState& state) {
  {
    auto running = state.operation_running.lock();
    // A poisoned field is left as it is; only a usable one is reset.
    if (!running.poisoned()) *running = false;
  }
  auto stored = state.cancel_flag.lock();
  if (!stored.poisoned()) stored->reset();
}

tl::expected<bool, std::string> cancel_install(InstallerState& state) {
  CancelFlag flag;
  {
    auto stored = state.cancel_flag.lock();
    if (stored.poisoned()) return tl::unexpected(std::string(kFailedToReadCancelState));
    // The shared pointer is copied under the lock and set after the lock is released, so a
    // concurrent end_install_run cannot free it in between.
    flag = *stored;
  }
  if (!flag) return false;
  // Setting a flag that is already set still returns true.
  flag->exchange(true, std::memory_order_seq_cst);
  return true;
}

void run_install(shell::Runtime& runtime, std::shared_ptr<ProgressSink> app_handle,
                 InstallerState& state, InstallRequest request,
                 std::function<void(InstallReply)> reply, InstallOperation operation) {
  auto admitted = begin_install_run(state);
  if (!admitted) {
    reply(std::move(admitted.error()));
    return;
  }
  auto job = [operation = std::move(operation), app_handle = std::move(app_handle),
              request = std::move(request), flag = *admitted]() mutable {
    return operation(std::move(app_handle), std::move(request), std::move(flag));
  };
  runtime.spawn_blocking(std::move(job))
      .then([&state, reply = std::move(reply)](shell::JobResult<InstallOutcome> result) {
        // The run ends before the reply, so a page that reacts to the reply can start a new
        // install at once.
        end_install_run(state);
        if (result)
          reply(std::move(*result));
        else
          reply(tl::unexpected(std::move(result.error().description)));
      });
}

}  // namespace veltrane::app
