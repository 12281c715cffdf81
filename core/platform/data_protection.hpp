// Per-user protection of small secrets at rest (the stored archive password).
// On Linux: libsodium secretbox under a random per-user key kept in a 0600 file in
// user_data_dir(); on Windows: the data-protection service of the signed-in account.
#pragma once

#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::platform {

// Encrypts `plain` for the current user; creates the key on first use.
tl::expected<std::string, std::string> protect_for_user(const std::string& plain);

// Decrypts what protect_for_user produced for this user; nothing when the value was protected
// under another key (another account, a lost key file) or is damaged.
std::optional<std::string> unprotect_for_user(const std::string& sealed);

}  // namespace veltrane::platform
