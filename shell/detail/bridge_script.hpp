// The script injected at document start into our own page: it gives the page window.__VELTRANE__.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::shell::detail {

inline constexpr std::string_view kScheme = "veltrane";
inline constexpr std::string_view kOrigin = "veltrane://localhost";
inline constexpr std::string_view kMessageHandler = "veltrane";
inline constexpr std::string_view kResizedEvent = "shell://window-resized";

// The bridge for a page in the window `window_label`; every message it posts carries `token`.
std::string bridge_script(std::string_view token, std::string_view window_label);

}  // namespace veltrane::shell::detail
