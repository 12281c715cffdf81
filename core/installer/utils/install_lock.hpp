// The lock file that admits one operation per game folder, across processes.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace veltrane {

inline constexpr const char* kInstallLockFile = "veltrane_install.lock";

enum class LockResult { Taken, AlreadyHeld };

// Creates the folder and then the lock file in one exclusive step, holding its creation time.
// The error is the system's text.
tl::expected<LockResult, std::string> acquire_install_lock(const std::filesystem::path& folder);

// Deletes the lock file; every error is ignored.
void release_install_lock(const std::filesystem::path& folder);

}  // namespace veltrane
