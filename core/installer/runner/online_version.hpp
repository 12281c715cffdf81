// The engine's shared HTTP rules (client settings, candidate links) and the online version
// fetch, which reads the published pack version from a plain-text version file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/installer/types.hpp"
#include "core/net/http_client.hpp"

namespace veltrane {

inline constexpr const char* kVersionFileUnreadable = "Couldn't read version file. Check the link.";
// A version file is one short line; a longer body fails its link, and reading stops there.
inline constexpr std::size_t kMaxVersionFileBytes = 1'048'576;

// At most one of the two is present; both absent means no usable answer and no HTML seen.
struct OnlineVersionResult {
  std::optional<std::string> version;
  std::optional<std::string> error;

  bool operator==(const OnlineVersionResult&) const = default;
};

// The links to try: `first` and then `more`, each trimmed, blanks and exact repeats left out.
std::vector<std::string> collect_candidate_urls(std::string_view first,
                                                const std::vector<std::string>& more);

// The one client for the user's network settings. A proxy value the client rejects fails the
// build when `fail_on_bad_proxy` is set and is left out otherwise.
tl::expected<net::Client, std::string> build_http_client(const InstallerSettings& settings,
                                                         bool fail_on_bad_proxy);

// Tries the version-file links in order and returns the first valid version line. Never fails;
// blocks the calling thread, each link for up to twice the request timeout. A body longer than
// kMaxVersionFileBytes counts as that link's failure.
OnlineVersionResult fetch_online_version(const InstallerSettings& settings);

// Whether a content-type value marks HTML ("text/html", "application/xhtml").
bool is_html_content_type(std::string_view value);

// Whether a body looks like a web page rather than a version file.
bool looks_like_html_body(std::string_view body);

// 1 to 64 ASCII letters, digits, "+", "-", "." and "_", with at least one digit.
bool is_valid_version_line(std::string_view line);

}  // namespace veltrane
