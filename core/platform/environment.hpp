// Environment variables and the user's known folders.
// Every call reads the process environment afresh; nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veltrane::platform {

// The variable's value when it is set and valid UTF-8; nothing when unset or not valid Unicode.
std::optional<std::string> env_var(const std::string& name);

// The user's home (profile) folder as the system reports it; nothing when unknown.
std::optional<std::string> home_dir();

// The system temp folder.
std::string temp_dir();

// A temporary folder of the current user's own, where no other account can take a name first:
// on Windows the system temp folder (per user there); here $TMPDIR when set to a folder, else
// the user's cache folder ($XDG_CACHE_HOME when absolute, else ~/.cache), and the system temp
// folder only when no home folder is known.
std::filesystem::path user_temp_dir();

// The folder for this program's private per-user data ($XDG_DATA_HOME or ~/.local/share, then
// "veltrane"; on Windows %LOCALAPPDATA%\veltrane).
std::string user_data_dir();

}  // namespace veltrane::platform
