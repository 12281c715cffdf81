// Install step 7 "Install Forge": copies the Forge installer jar from the extracted archive into
// the game folder and runs it there with Java as a client install, watching it until it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

// The whole step with its own frame (cancel check, begin_step, skip check). Blocks on the
// operation's thread while the installer runs, polling it every 240 ms; a cancel request kills
// it. With showForgeInstallerLogs the installer's output is collected by two reader threads and
// logged once it has ended (output lines, then error lines). Every thread it starts is joined
// before it returns.
StepResult run_forge_installer(OperationContext& ctx);

// "Failed to start Forge installer: {error}".
StepResult fail_forge_start(const std::string& error);

// "Failed to copy Forge installer to .minecraft"; the error itself is not shown.
StepResult fail_forge_copy(const std::string& error);

// The percent shown while the installer runs: one point more when it is 95 or less and at least
// 620 ms have passed since the last rise, else unchanged.
std::uint8_t next_forge_percent(std::uint8_t percent,
                                std::chrono::steady_clock::duration since_last_tick);

}  // namespace veltrane
