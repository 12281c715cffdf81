// Low-level file operations under the engine's file helpers: copying one file's bytes and
// keeping a private folder. None of them throws; errors are the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::platform {

// Copies a regular file (a link to one is followed) to `target`, replacing whatever file or link
// is there. The copy is written beside the target and put in place only once complete, so a
// failed copy never leaves a truncated file or loses the file it was meant to replace. The
// target's parent folder must exist. Blocking; safe to call from any thread.
tl::expected<void, std::string> copy_regular_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

// Makes `dir` (and its missing parents) exist as a folder that only the current user can enter.
// An existing folder must be a real folder (not a link) owned by the current user; its mode is
// narrowed to the owner. Used for work folders in the shared temp folder, where another user
// could otherwise plant a link or a folder of their own under the expected name.
tl::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace veltrane::platform
