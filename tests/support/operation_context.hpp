// The context of a running operation, built for a test, a benchmark or a fuzz target the way the
// operation driver builds it, from the few things such callers vary. Needs veltrane_core only, not
// GoogleTest: bench/ and fuzz/ include it as "tests/support/operation_context.hpp".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/installer/runner/operation_context.hpp"
#include "core/installer/types.hpp"

namespace veltrane::testing {

// The settings' defaults, without the pause after each step.
inline InstallerSettings quick_settings() {
  InstallerSettings settings;
  settings.stepDelayMs = 0;
  return settings;
}

// What callers vary; name only what differs from the defaults ({.sink = s, .current_step = 3}).
// Every member has an initializer, so leaving some out draws no warning.
struct ContextOptions {
  std::shared_ptr<ProgressSink> sink = nullptr;  // none: the events go nowhere
  InstallAction action = InstallAction::Install;
  InstallerSettings settings = quick_settings();
  std::filesystem::path game_dir = {};  // replaces settings.minecraftDir when given
  std::string log_file = {};            // a file in <game folder>/veltrane_logs; no log when empty
  std::string timestamp = {};  // starts the progress state; none (an empty object) when empty
  CancelFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
  std::set<std::uint8_t> skip_set = {};
  std::uint8_t current_step = 0;
  std::optional<std::filesystem::path> extracted_dir = std::nullopt;
};

// The context, with the total step count of its action (10 to install, 5 to uninstall).
inline OperationContext make_operation_context(ContextOptions options = {}) {
  OperationContext ctx;
  ctx.app_handle = std::move(options.sink);
  ctx.request.action = options.action;
  ctx.request.settings = std::move(options.settings);
  if (!options.game_dir.empty()) ctx.request.settings.minecraftDir = options.game_dir.string();
  if (!options.log_file.empty()) ctx.log_path = ctx.game_dir() / "veltrane_logs" / options.log_file;
  if (!options.timestamp.empty()) ctx.progress_state = initial_progress_state(options.timestamp);
  ctx.cancel_flag = std::move(options.cancel_flag);
  ctx.skip_set = std::move(options.skip_set);
  ctx.total_steps = options.action == InstallAction::Uninstall ? 5 : 10;
  ctx.current_step = options.current_step;
  ctx.extracted_dir = std::move(options.extracted_dir);
  return ctx;
}

}  // namespace veltrane::testing
