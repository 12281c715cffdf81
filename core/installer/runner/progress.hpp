// Step bookkeeping: progress events, the run log and the progress-state file.
// None of these fail: file and event errors are swallowed so bookkeeping never stops a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

inline constexpr const char* kProgressStateFile = "veltrane_progress.json";

// Sends one "installer://progress" event through the context's sink.
void emit_progress(OperationContext& ctx, std::string_view kind, std::uint8_t step_index,
                   std::string_view message, std::optional<std::uint8_t> step_percent,
                   std::uint8_t overall_percent);

// Marks a step as begun: current step, progress state saved, the "step" event.
void begin_step(OperationContext& ctx, std::uint8_t index, std::string_view name);

// Marks a step as completed and saved, then pauses stepDelayMs unless it is the last step.
void complete_step(OperationContext& ctx, std::uint8_t index);

// Appends "[time] message" to the run log and sends it as a "log" event.
void log_message(OperationContext& ctx, std::string_view message);

// The operation's overall percentage for a step's own percentage (the one rule for every event).
std::uint8_t compute_overall_percent(std::uint8_t total_steps, std::uint8_t step_index,
                                     std::uint8_t step_percent);

// Writes the context's progress state to the game folder's progress-state file.
void save_progress_state(const OperationContext& ctx);

// Deletes the progress-state file in the folder; errors are ignored.
void remove_progress_state(const std::filesystem::path& game_dir);

// The event's JSON: exactly nine keys in declaration order.
std::string serialize_progress_payload(const ProgressPayload& payload);

}  // namespace veltrane
