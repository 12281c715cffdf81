// The frame every install step runs in: cancel check, begin_step, skip check, body.
#pragma once

#include <cstdint>
#include <functional>

#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

// Runs install step `index` (1-based, named from INSTALL_STEPS): ends with Cancelled before
// anything happens when the cancel flag is set; begins the step; when the index is in the skip
// set, logs the step's skip line and returns Ok without running `body`; otherwise returns the
// body's result. Marking the step complete is the sequence's job.
StepResult run_framed_step(OperationContext& ctx, std::uint8_t index,
                           const std::function<StepResult()>& body);

// "Skipping step {index}: {name} (user requested)".
std::string skip_line(std::uint8_t index);

}  // namespace veltrane
