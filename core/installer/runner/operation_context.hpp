// The state of one running operation and the result of a step or a sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "core/installer/types.hpp"

namespace veltrane {

// The payload of every "installer://progress" event.
struct ProgressPayload {
  std::string kind;  // "step", "progress", "log" or "done"
  InstallAction action = InstallAction::Install;
  std::uint8_t stepIndex = 0;
  std::uint8_t totalSteps = 0;
  std::string stepName;
  std::optional<std::uint8_t> stepProgress;
  std::optional<std::uint8_t> overallProgress;
  std::string statusMessage;
  std::string timestamp;

  bool operator==(const ProgressPayload&) const = default;
};

inline constexpr const char* kProgressEvent = "installer://progress";

// Where the engine's events go: the application adapts its shell handle to this, tests record.
// emit may be called from the operation's thread while the page runs elsewhere; failures to
// deliver are the sink's to swallow.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void emit(const std::string& event, const ProgressPayload& payload) = 0;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The state of one running operation. It belongs to the thread that runs the operation; only
// cancel_flag is shared (set by the cancel command, read here with atomic loads, never cleared).
struct OperationContext {
  std::shared_ptr<ProgressSink> app_handle;
  InstallRequest request;  // settings already passed through normalise_request_settings
  std::string online_version;
  std::filesystem::path log_path;
  std::optional<std::filesystem::path> archive_path;
  std::optional<std::filesystem::path> extracted_dir;
  std::optional<std::filesystem::path> work_dir;
  CancelFlag cancel_flag;
  std::set<std::uint8_t> skip_set;
  nlohmann::json progress_state = nlohmann::json::object();
  std::uint8_t total_steps = 0;
  std::uint8_t current_step = 0;

  const InstallerSettings& settings() const { return request.settings; }
  std::filesystem::path game_dir() const { return request.settings.minecraftDir; }
  bool cancel_requested() const { return cancel_flag && cancel_flag->load(); }
};

inline constexpr const char* kCancelledByUser = "Cancelled by user";

// The result of a step or of a whole sequence.
struct StepResult {
  enum class Kind { Ok, Failed, NeedsConfirmation, Cancelled };
  Kind kind = Kind::Ok;
  std::string message;  // the completion message of a sequence, or what went wrong

  static StepResult ok(std::string message = {}) { return {Kind::Ok, std::move(message)}; }
  static StepResult failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static StepResult needs_confirmation(std::string message) {
    return {Kind::NeedsConfirmation, std::move(message)};
  }
  static StepResult cancelled() { return {Kind::Cancelled, kCancelledByUser}; }

  bool is_ok() const { return kind == Kind::Ok; }
  bool operator==(const StepResult&) const = default;
};

// A fresh progress state with its seven keys at their start values.
nlohmann::json initial_progress_state(const std::string& timestamp);

// The action word: "install" or "uninstall".
const char* action_word(InstallAction action);

}  // namespace veltrane
