/*
 * Wraps every install step: the cancel check comes before begin_step, so a cancelled run begins no
 * new step, and a skipped step is begun and logged while its body never runs.
 */
#include "core/installer/runner/step_frame.hpp"

#include <string>

#include "core/installer/runner/progress.hpp"

namespace veltrane {

std::string skip_line(std::uint8_t index) {
  return "Skipping step " + std::to_string(index) + ": " + INSTALL_STEPS[index - 1] +
         " (user requested)";
}

StepResult run_framed_step(OperationContext& ctx, std::uint8_t index,
                           const std::function<StepResult()>& body) {
  if (ctx.cancel_requested()) return StepResult::cancelled();
  begin_step(ctx, index, INSTALL_STEPS[index - 1]);
  if (ctx.skip_set.count(index) != 0) {
    log_message(ctx, skip_line(index));
    return StepResult::ok();
  }
  return body();
}

}  // namespace veltrane
