// The one entry for an install or uninstall run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "core/installer/runner/operation_context.hpp"
#include "core/installer/types.hpp"

namespace veltrane {

// Runs the whole operation on the calling thread and tells every failure in the outcome.
InstallOutcome run_operation(std::shared_ptr<ProgressSink> app_handle, InstallRequest request,
                             CancelFlag cancel_flag);

// The five uninstall steps: backups, removal of the pack folders, the version files, cleanup.
StepResult run_uninstall_sequence(OperationContext& ctx);

}  // namespace veltrane
