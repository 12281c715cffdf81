// The install engine's folder steps: moving the old pack folders aside, copying the new ones,
// replacing the options files, writing the version marker and cleaning up. They run on the
// operation's thread and block on the file system.
#pragma once

#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

// Moves every pack folder of the game folder into "{name}_backup_{time}" beside it. The body of
// install step 5 and uninstall step 2: the caller does the cancel check, begin_step and the skip
// check; the events carry the context's current step. Checks the cancel flag per folder; a
// failed move ends it with "Failed to back up {name}: {error}", folders moved before stay moved.
StepResult backup_existing_folders(OperationContext& ctx);

// Copies the pack folders of the extracted archive into the game folder, replacing files of the
// same names and deleting nothing. The body of install step 6 "Copy New Files" (the caller does
// the frame). Reports "Copying files..." as the copied share rises, checks the cancel flag per
// folder and per entry, and pauses ioThrottleMs after each file.
StepResult copy_new_files(OperationContext& ctx);

// Install step 8 with its own frame: copies "options.txt" and "servers.dat" from the top of the
// extracted folder into the game folder.
StepResult overwrite_options(OperationContext& ctx);

// Install step 9 with its own frame: writes the installed-version marker with the online version
// (nothing when that is empty).
StepResult record_installed_version(OperationContext& ctx);

// Install step 10: removes the run's files, the whole work root and the progress-state file.
// No cancel or skip check; every removal error is ignored, so it always succeeds.
StepResult cleanup_temporary_files(OperationContext& ctx);

}  // namespace veltrane
