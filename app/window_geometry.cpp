#include "app/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::app {

WindowSize initial_window_size(const std::optional<MonitorInfo>& monitor) {
  if (!monitor) return kUnknownMonitorWindowSize;
  // A scale below 1 (or a nonsensical one) would make the window larger than the monitor.
  double scale = monitor->scale_factor >= 1.0 ? monitor->scale_factor : 1.0;
  double width = std::round(static_cast<double>(monitor->physical_width) / scale * 0.88);
  double height = std::round(static_cast<double>(monitor->physical_height) / scale * 0.9);
  return {std::clamp(width, 1180.0, 2200.0), std::clamp(height, 900.0, 1500.0)};
}

}  // namespace veltrane::app
