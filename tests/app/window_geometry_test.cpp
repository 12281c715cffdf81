/*
 * Tests the window size chosen at start from the monitor's physical size and scale factor, and the
 * fixed size used when no monitor is known.
 */
#include "app/window_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace veltrane::app {
namespace {

TEST(InitialWindowSize, FromTheMonitor) {
  struct Case {
    MonitorInfo monitor;
    WindowSize expected;
  };
  // The expected sizes are 88% of the logical width and 90% of the logical height, kept between
  // 1180x900 and 2200x1500. For example, 3840x2160 at 1.5 is 2560x1440, which gives 2252.8 clamped
  // to 2200 and 1296. A factor below 1 counts as 1.
  const Case cases[] = {
      {{1920, 1080, 1.0}, {1690, 972}},  {{3840, 2160, 1.5}, {2200, 1296}},
      {{1366, 768, 1.0}, {1202, 900}},   {{2560, 1600, 2.0}, {1180, 900}},
      {{3840, 2160, 1.0}, {2200, 1500}}, {{1920, 1080, 0.75}, {1690, 972}},
      {{1920, 1005, 1.0}, {1690, 905}},  // 904.5 rounds away from zero
      {{1920, 1080, NAN}, {1690, 972}},  // an unusable factor counts as 1
      {{0, 0, 1.0}, {1180, 900}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initial_window_size(c.monitor), c.expected)
        << c.monitor.physical_width << "x" << c.monitor.physical_height << "@"
        << c.monitor.scale_factor;
  }
}

TEST(InitialWindowSize, UnknownMonitor) {
  // With no monitor the size is fixed at 1520x1120 rather than the lower bound.
  EXPECT_EQ(initial_window_size(std::nullopt), (WindowSize{1520, 1120}));
}

}  // namespace
}  // namespace veltrane::app
