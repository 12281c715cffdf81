// The start-up hook: command-line overrides written into the saved settings, the first shape of
// window "main", and the launcher pre-scan.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "app/command_line.hpp"
#include "app/window_geometry.hpp"
#include "core/installer/types.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {

// Whether any settings override was given (a text option or the Forge choice). The window
// options alone are none.
bool has_settings_overrides(const LaunchSetupOptions& options);

// Replaces each settings field for which the options hold a value.
InstallerSettings apply_settings_overrides(InstallerSettings settings,
                                           const LaunchSetupOptions& options);

// With at least one override: loads the settings, applies the overrides and saves the record,
// giving the save's result (which the hook drops). Without one: reads and writes nothing.
std::optional<tl::expected<void, std::string>> save_settings_overrides(
    const LaunchSetupOptions& options);

// The requests made of window "main", in the order they are made.
struct SetSizeRequest {
  WindowSize size;
  bool operator==(const SetSizeRequest&) const = default;
};
struct MaximizeRequest {
  bool operator==(const MaximizeRequest&) const = default;
};
struct AlwaysOnTopRequest {
  bool operator==(const AlwaysOnTopRequest&) const = default;
};
using WindowRequest = std::variant<SetSizeRequest, MaximizeRequest, AlwaysOnTopRequest>;

// A maximised start asks for no size; otherwise the size is the initial one, axis by axis
// replaced by the command line's. `initial_size` is only called when a size is requested.
std::vector<WindowRequest> window_requests(const LaunchSetupOptions& options,
                                           const std::function<WindowSize()>& initial_size);

// The size of window "main" from the monitor it is on (1520 x 1120 when none is known).
WindowSize initial_window_size(const shell::Window& window);

// The body of the pre-scan thread: one launcher detection that fills the launcher cache.
void prescan_launchers();

// The setup hook, run once on the main thread after window "main" exists: saves the settings
// overrides (a failed save is dropped), shapes the window (failed requests are dropped) and
// starts the detached pre-scan thread. Always reports success.
tl::expected<void, std::string> setup_application(LaunchSetupOptions options,
                                                  shell::AppHandle& app);

}  // namespace veltrane::app
