// Detection and start of the installed game launchers (Prism Launcher, MultiMC, the official
// Minecraft Launcher), with a process-wide cache. All calls block on the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/installer/types.hpp"

namespace veltrane {

inline constexpr const char* OFFICIAL_APP_ID = "Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft";
inline constexpr const char* OFFICIAL_APP_URI =
    "shell:AppsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft";
inline constexpr const char* kLauncherActivationFailed = "Launcher activation failed.";

// How a launcher is started: its program file, or a store application.
struct Executable {
  std::string path;
  bool operator==(const Executable&) const = default;
};
struct StoreApp {
  std::string app_id;
  std::string uri;
  bool operator==(const StoreApp&) const = default;
};
using LauncherTarget = std::variant<Executable, StoreApp>;

struct LauncherRecord {
  LauncherTarget target;
  std::string id;
  std::string name;
  bool operator==(const LauncherRecord&) const = default;
};

// A copy of the cached list when refresh is false and a list is cached; otherwise a fresh scan,
// which then replaces the cache. The cache's lock is never held during a scan. Never fails.
// The cache is never destroyed, so a detection may still be running while the process ends.
std::vector<LauncherRecord> detect_launchers(bool refresh);

// Appends a record unless one with the same id is already in the list.
void push_launcher(std::vector<LauncherRecord>& list, std::string id, std::string name,
                   LauncherTarget target);

// The first of the two names that the search-path lookup finds as an existing file.
std::optional<std::string> find_launcher_on_path(const std::string& first,
                                                 const std::string& second);

// The first record whose id equals `id` exactly.
std::optional<LauncherRecord> find_launcher_by_id(const std::vector<LauncherRecord>& list,
                                                  const std::string& id);

std::vector<LauncherListItem> launcher_list_items(const std::vector<LauncherRecord>& records);

// Starts the launcher with that id; the error text is one of the fixed messages shown to the user.
tl::expected<void, std::string> start_launcher(const std::string& id);

// Activates a store application through COM (Windows only; elsewhere it always fails).
tl::expected<void, std::string> activate_app(const std::string& app_id);

}  // namespace veltrane
