// The two commands that share InstallerState: run_install starts one operation at a time and
// answers with its outcome; cancel_install tells the running operation to stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "app/managed_states.hpp"
#include "core/installer/types.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {

inline constexpr const char* kAnotherOperationRunning = "Another operation is currently running.";
inline constexpr const char* kFailedToLockInstallerState = "Failed to lock installer state";
inline constexpr const char* kFailedToSetCancelState = "Failed to set cancel state";
inline constexpr const char* kFailedToReadCancelState = "Failed to read cancel state";

// The reply of run_install: the operation's outcome, or an error text.
using InstallReply = tl::expected<InstallOutcome, std::string>;

// Admits a run: marks an operation as running and stores a fresh cancel flag, which it returns.
// When the run is not admitted it gives the reply that ends the call instead: the refusal
// outcome when an operation is running (nothing changes), or an error text for a poisoned lock
// (the running mark is cleared again when it was set here).
tl::expected<CancelFlag, InstallReply> begin_install_run(InstallerState& state);

// Clears the running mark and the stored cancel flag; a poisoned lock is skipped.
void end_install_run(InstallerState& state);

// Sets the stored cancel flag. True when a flag was stored (an operation was told to stop),
// false when none was. Never waits for the operation.
tl::expected<bool, std::string> cancel_install(InstallerState& state);

// The operation a run executes: run_operation, or a stand-in in tests.
using InstallOperation =
    std::function<InstallOutcome(std::shared_ptr<ProgressSink>, InstallRequest, CancelFlag)>;

// The run_install command. Admits the run, hands the operation to the runtime's blocking pool
// with the sink, the request and the run's cancel flag, and returns without waiting. `reply` is
// called exactly once, on whatever thread the run ends on: with the refusal or an admission
// error at once, else after the job with its outcome, or with the job's failure text when it
// threw or was cancelled. The state is idle again before `reply` is called for an admitted run.
// `state` must outlive the run.
void run_install(shell::Runtime& runtime, std::shared_ptr<ProgressSink> app_handle,
                 InstallerState& state, InstallRequest request,
                 std::function<void(InstallReply)> reply, InstallOperation operation);

}  // namespace veltrane::app
