// Detection and start of the installed game launchers (Prism Launcher, MultiMC, the official
// Minecraft Launcher), with a process-wide cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "core/installer/types.hpp"

namespace veltrane {

struct LauncherRecord;

// Returns a copy of the cached list (refresh false and a list cached) or scans afresh.
// The cache's lock is never held during a scan. Never fails.
std::vector<LauncherRecord> detect_launchers(bool refresh);

std::vector<LauncherListItem> launcher_list_items(const std::vector<LauncherRecord>& records);

// Starts the launcher with that id; the error text is shown to the user.
tl::expected<void, std::string> start_launcher(const std::string& id);

}  // namespace veltrane
