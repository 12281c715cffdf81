// The first size of window "main", computed from the monitor it opens on.
#pragma once

#include <cstdint>
#include <optional>

namespace veltrane::app {

// Logical pixels (the shell multiplies them by the window's scale factor).
struct WindowSize {
  double width = 0;
  double height = 0;

  bool operator==(const WindowSize&) const = default;
};

struct MonitorInfo {
  std::uint32_t physical_width = 0;  // the full size, not the work area
  std::uint32_t physical_height = 0;
  double scale_factor = 1.0;
};

inline constexpr WindowSize kUnknownMonitorWindowSize{1520, 1120};

// 88 % of the monitor's logical width and 90 % of its height, rounded (halves away from zero)
// and kept within 1180 to 2200 by 900 to 1500; 1520 x 1120 when the monitor is not known.
WindowSize initial_window_size(const std::optional<MonitorInfo>& monitor);

}  // namespace veltrane::app
