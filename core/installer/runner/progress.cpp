/*
 * Keeps the run's bookkeeping. begin_step and complete_step update the context's step fields and
 * progress-state JSON, save that JSON into the game folder and send events through emit_progress.
 * log_message appends to the run log and mirrors each line as a "log" event.
 * compute_overall_percent is the one rule that maps a step and its own percentage onto the whole
 * run.
 */
#include "core/installer/runner/progress.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/installer/utils/time_text.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane {
namespace fs = std::filesystem;

void emit_progress(OperationContext& ctx, std::string_view kind, std::uint8_t step_index,
                   std::string_view message, std::optional<std::uint8_t> step_percent,
                   std::uint8_t overall_percent) {
  // Without a sink, events are dropped, while the log and state files are still written by the
  // callers.
  if (!ctx.app_handle) return;
  ProgressPayload payload;
  payload.kind = std::string(kind);
  payload.action = ctx.request.action;
  payload.stepIndex = step_index;
  payload.totalSteps = ctx.total_steps;
  payload.stepName = std::string(message);
  payload.stepProgress = step_percent;
  payload.overallProgress = overall_percent;
  payload.statusMessage = std::string(message);
  payload.timestamp = now_string();
  try {
    ctx.app_handle->emit(kProgressEvent, payload);
  } catch (...) {
    // A window that is gone must not stop the operation.
  }
}

void begin_step(OperationContext& ctx, std::uint8_t index, std::string_view name) {
  ctx.current_step = index;
  ctx.progress_state["current_step"] = index;
  save_progress_state(ctx);
  emit_progress(ctx, "step", index, name, 0, compute_overall_percent(ctx.total_steps, index, 0));
}

void complete_step(OperationContext& ctx, std::uint8_t index) {
  ctx.progress_state["completed_step"] = index;
  save_progress_state(ctx);
  // There is no pause after the last step, so the done event follows without delay.
  if (index < ctx.total_steps && ctx.settings().stepDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ctx.settings().stepDelayMs));
}

void log_message(OperationContext& ctx, std::string_view message) {
  std::string line = "[" + now_string() + "] " + std::string(message) + "\n";
  std::error_code ec;
  if (ctx.log_path.has_parent_path()) fs::create_directories(ctx.log_path.parent_path(), ec);
  {
    std::ofstream out(ctx.log_path, std::ios::binary | std::ios::app);
    if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  emit_progress(
      ctx, "log", ctx.current_step, message, std::nullopt,
      compute_overall_percent(ctx.total_steps, std::max<std::uint8_t>(ctx.current_step, 1), 0));
}

std::uint8_t compute_overall_percent(std::uint8_t total_steps, std::uint8_t step_index,
                                     std::uint8_t step_percent) {
  unsigned n = std::max<unsigned>(total_steps, 1);
  unsigned i = std::clamp<unsigned>(step_index, 1, n);
  unsigned p = std::min<unsigned>(step_percent, 100);
  // Step i covers the range from (i-1)*100/n up to i*100/n. For example, n=10, i=3, p=50 gives
  // start 20, end 30 and value 25.
  unsigned start = (i * 100 - 100) / n;
  if (i < n) {
    unsigned end = (i * 100) / n;
    unsigned value = start + p * (end - start) / 100;
    // A step other than the last stops one short of its end, so 100 appears only in the last step.
    // For example, n=10, i=3, p=100 gives 29, not 30.
    unsigned cap = end == 0 ? 0 : end - 1;
    return static_cast<std::uint8_t>(std::min(value, cap));
  }
  // The last step runs all the way to 100. For example, n=5, i=5, p=100 gives 80 + 20 = 100.
  return static_cast<std::uint8_t>(start + p * (100 - start) / 100);
}

void save_progress_state(const OperationContext& ctx) {
  fs::path path = ctx.game_dir() / kProgressStateFile;
  std::string text;
  try {
    // The replace handler swaps invalid UTF-8 for the replacement character instead of throwing.
    // The catch covers any other failure, and write errors are ignored.
    text = ctx.progress_state.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return;
  }
  (void)platform::write_file(path, text);
}

void remove_progress_state(const fs::path& game_dir) {
  std::error_code ec;
  fs::remove(game_dir / kProgressStateFile, ec);
}

std::string serialize_progress_payload(const ProgressPayload& p) {
  nlohmann::ordered_json j;
  j["kind"] = p.kind;
  j["action"] = action_word(p.action);
  j["stepIndex"] = p.stepIndex;
  j["totalSteps"] = p.totalSteps;
  j["stepName"] = p.stepName;
  // An absent percentage is sent as JSON null rather than left out, so the event always has all
  // nine keys.
  j["stepProgress"] = p.stepProgress ? nlohmann::ordered_json(*p.stepProgress) : nullptr;
  j["overallProgress"] = p.overallProgress ? nlohmann::ordered_json(*p.overallProgress) : nullptr;
  j["statusMessage"] = p.statusMessage;
  j["timestamp"] = p.timestamp;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace veltrane
