// The command bodies that do work of their own: opening and picking folders, starting and
// listing launchers. Each blocks its caller until done.
#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/installer/types.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {

// open_folder: opens an existing path, exactly as given, with the desktop's default handler.
tl::expected<void, std::string> open_folder(const std::string& path);

// select_folder: the native folder dialog of `window`, starting in the trimmed initial folder
// when one is given and not blank. Blocks until the dialog closes; none when it was cancelled.
tl::expected<std::optional<std::string>, std::string> select_folder(
    const shell::Window& window, const std::optional<std::string>& initial_dir);

// open_launcher: starts the launcher with the trimmed id.
tl::expected<void, std::string> open_launcher(const std::string& id);

// list_available_launchers: the cached launchers, detecting them first when nothing is cached.
// Blocking.
std::vector<LauncherListItem> list_available_launchers();

}  // namespace veltrane::app
