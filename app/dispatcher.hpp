// The page's twelve commands: the dispatcher the shell calls for every command call, and the
// reply routines that write a record as the call's answer.
#pragma once

#include "app/json_forms.hpp"
#include "core/installer/types.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {

// Selects the command by its exact name, reads its arguments, runs its body and replies. Every
// command but run_install runs to completion on the calling (main) thread; run_install becomes a
// task on the runtime that replies when the operation has ended. False for an unknown name: the
// shell then answers the call itself.
bool dispatch_command(shell::CommandCall& call);

// Reply routines: write the record as compact JSON and resolve the call with it.
void reply_path_validation(const shell::Reply& reply, const PathValidation& validation);
void reply_launch_options(const shell::Reply& reply, const LaunchOptionsReply& options);
void reply_install_plan(const shell::Reply& reply, const InstallPlan& plan);
void reply_environment_scan(const shell::Reply& reply, const EnvironmentScan& scan);

}  // namespace veltrane::app
