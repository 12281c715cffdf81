// The two state objects the shell keeps for the life of the process, found by their types.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.hpp"
#include "app/guarded.hpp"
#include "app/json_forms.hpp"
#include "core/installer/runner/operation_context.hpp"

namespace veltrane::app {

// What the install commands share. Each field has its own lock, held for one read or one write
// and never together with the other.
struct InstallerState {
  // The running operation's cancel flag; null when none is stored.
  Guarded<CancelFlag> cancel_flag;
  // Set while an operation started by run_install is in progress.
  Guarded<bool> operation_running{false};
};

// The action and automatic start asked for on the command line. Filled once before the shell
// starts and only read afterwards, so it carries no lock.
struct LaunchRuntimeState {
  std::optional<std::string> action;  // "install" or "uninstall"
  bool autoRun = false;
};

LaunchRuntimeState launch_runtime_state_from(const CommandLineOptions& options);

// The body of get_launch_options: a copy of the launch state.
LaunchOptionsReply get_launch_options(const LaunchRuntimeState& state);

}  // namespace veltrane::app
