/*
 * Supplies the start progress-state JSON, whose step keys begin_step and complete_step later
 * overwrite, and the action word used in log names and events.
 */
#include "core/installer/runner/operation_context.hpp"

namespace veltrane {

nlohmann::json initial_progress_state(const std::string& timestamp) {
  return {{"archive_path", ""},  {"completed_step", 0},  {"current_step", 0},
          {"extracted_dir", ""}, {"online_version", ""}, {"timestamp", timestamp},
          {"work_dir", ""}};
}

const char* action_word(InstallAction action) {
  return action == InstallAction::Install ? "install" : "uninstall";
}

}  // namespace veltrane
