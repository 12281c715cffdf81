// The ten steps of an install run, in order, with the rules between them.
#pragma once

#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

// Runs the install steps for a context the driver prepared (lock held). Ends at the first step
// that does not succeed and returns its result; "Installation Complete!" when all succeed.
StepResult run_install_sequence(OperationContext& ctx);

// Failed with the error's own text (used when a Java installer cannot be started).
StepResult fail_with_io_error(const std::string& error_text);

}  // namespace veltrane
