#include "core/installer/utils/time_text.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "support/env_guard.hpp"

namespace veltrane {
namespace {

std::string format_utc(std::time_t t, const char* pattern) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, pattern, &tm));
}

TEST(TimeText, LocalTimeInBothPatterns) {
  {
    veltrane::testing::EnvGuard env;
    env.set("TZ", "VLT-5:30");  // five and a half hours east of UTC
    tzset();
    const std::time_t before = std::time(nullptr);
    const std::string now = now_string();
    const std::string compact = compact_timestamp();
    const std::time_t after = std::time(nullptr);
    const std::time_t offset = 5 * 3600 + 30 * 60;

    auto one_of = [&](const std::string& got, const char* pattern) {
      for (std::time_t t = before; t <= after; ++t)
        if (got == format_utc(t + offset, pattern)) return true;
      return false;
    };
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_TRUE(std::regex_match(compact, std::regex(R"(\d{8}_\d{6})")));
    EXPECT_TRUE(one_of(now, "%Y-%m-%d %H:%M:%S")) << now;
    EXPECT_TRUE(one_of(compact, "%Y%m%d_%H%M%S")) << compact;
  }
  tzset();
}

}  // namespace
}  // namespace veltrane
