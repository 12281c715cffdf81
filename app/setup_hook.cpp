/*
 * Runs once when the shell sets up the application. It writes command-line settings overrides into
 * the settings file. It applies the window size, maximize and always-on-top requests to the main
 * window. It then starts a detached thread that lists launchers ahead of time. Override and window
 * failures are ignored; only a failure to spawn the thread is fatal.
 */
#include "app/setup_hook.hpp"

#include <system_error>
#include <thread>

#include "app/app_config.hpp"
#include "app/command_bodies.hpp"
#include "core/settings/settings_file.hpp"

namespace veltrane::app {

bool has_settings_overrides(const LaunchSetupOptions& o) {
  return o.minecraftDir || o.archiveChannel || o.archiveUrl || o.versionUrl || o.localArchive ||
         o.language || o.theme || o.installForge;
}

// archiveUrl sets modpackUrl and versionUrl sets remoteVersionUrl; fields without an override keep
// the values read in.
InstallerSettings apply_settings_overrides(InstallerSettings s, const LaunchSetupOptions& o) {
  if (o.minecraftDir) s.minecraftDir = *o.minecraftDir;
  if (o.archiveChannel) s.archiveChannel = *o.archiveChannel;
  if (o.archiveUrl) s.modpackUrl = *o.archiveUrl;
  if (o.versionUrl) s.remoteVersionUrl = *o.versionUrl;
  if (o.localArchive) s.localArchivePath = *o.localArchive;
  if (o.language) s.language = *o.language;
  if (o.theme) s.theme = *o.theme;
  if (o.installForge) s.installForge = *o.installForge;
  return s;
}

std::optional<tl::expected<void, std::string>> save_settings_overrides(
    const LaunchSetupOptions& options) {
  // With no override the settings file is neither read nor rewritten.
  if (!has_settings_overrides(options)) return std::nullopt;
  return write_settings_file(apply_settings_overrides(read_settings_file(), options));
}

std::vector<WindowRequest> window_requests(const LaunchSetupOptions& options,
                                           const std::function<WindowSize()>& initial_size) {
  std::vector<WindowRequest> requests;
  // Maximizing replaces sizing, so initial_size is called only when not maximizing; with only
  // windowWidth 1200 given, the height comes from the initial size.
  if (options.startMaximized) {
    requests.push_back(MaximizeRequest{});
  } else {
    WindowSize size = initial_size();
    if (options.windowWidth) size.width = *options.windowWidth;
    if (options.windowHeight) size.height = *options.windowHeight;
    requests.push_back(SetSizeRequest{size});
  }
  if (options.alwaysOnTop) requests.push_back(AlwaysOnTopRequest{});
  return requests;
}

WindowSize initial_window_size(const shell::Window& window) {
  auto monitor = window.current_monitor();
  // A failed monitor lookup, or no monitor, falls back to the sizing used without monitor
  // information.
  if (!monitor || !*monitor) return initial_window_size(std::nullopt);
  return initial_window_size(
      MonitorInfo{(*monitor)->size.width, (*monitor)->size.height, (*monitor)->scale_factor});
}

void prescan_launchers() { (void)list_available_launchers(); }

tl::expected<void, std::string> setup_application(LaunchSetupOptions options,
                                                  shell::AppHandle& app) {
  (void)save_settings_overrides(options);

  // Without a window under the main label, the window requests are skipped.
  if (auto window = app.get_window(kMainWindow.label)) {
    auto requests = window_requests(options, [&] { return initial_window_size(*window); });
    for (const auto& request : requests) {
      if (auto size = std::get_if<SetSizeRequest>(&request))
        (void)window->set_size({size->size.width, size->size.height});
      else if (std::holds_alternative<MaximizeRequest>(request))
        (void)window->maximize();
      else
        (void)window->set_always_on_top(true);
    }
  }

  try {
    std::thread(prescan_launchers).detach();
  } catch (const std::system_error& e) {
    shell::fatal_error(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace veltrane::app
