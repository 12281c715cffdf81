/*
 * Copies the command line's action and automatic-start flag into the launch state, and that state
 * into the get_launch_options reply.
 */
#include "app/managed_states.hpp"

namespace veltrane::app {

LaunchRuntimeState launch_runtime_state_from(const CommandLineOptions& options) {
  return {options.action, options.autoRun};
}

LaunchOptionsReply get_launch_options(const LaunchRuntimeState& state) {
  return {state.action, state.autoRun};
}

}  // namespace veltrane::app
