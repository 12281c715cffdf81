// The installed-version marker files in the game folder and the version texts built from them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane {

// Consulted in this order; only the first is ever written.
inline constexpr std::array<const char*, 3> VERSION_MARKER_FILES = {
    "veltraneversion.qvtx", "duskversion.qvtx", "emberlyversion.qvtx"};

// The installed version as stored (trimmed first line of the first existing marker), or "none".
std::string read_installed_version(const std::string& game_dir);

// Writes "veltraneversion.qvtx" holding the trimmed version and one line feed, creating the
// folder first. The error is the system's text of the first failing operation.
tl::expected<void, std::string> write_version_marker(const std::string& game_dir,
                                                     std::string_view version);

// Whether a text looks like an HTML page rather than a version.
bool looks_like_html(std::string_view text);

// Removes a leading "BETA-" or "BETA " (any letter case) from the trimmed version.
std::string strip_beta_prefix(std::string_view version);

// The comparison form: empty for no version, the beta prefix removed on the beta channel.
std::string effective_version(std::string_view version, std::string_view channel);

// The display form: "none", "BETA-{version}" on the beta channel, else the trimmed version.
std::string display_version(std::string_view version, std::string_view channel);

}  // namespace veltrane
