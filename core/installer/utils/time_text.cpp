/*
 * Formats the current time with strftime, in local time, or in UTC when the local conversion
 * fails.
 */
#include "core/installer/utils/time_text.hpp"

#include <ctime>

namespace veltrane {
namespace {

std::string format_now(const char* pattern) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) gmtime_r(&now, &local);  // no zone: fall back to UTC
  char buf[64];
  // strftime returns 0, and so this gives empty text, if the result does not fit the buffer.
  size_t n = std::strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
}

}  // namespace

std::string now_string() { return format_now("%Y-%m-%d %H:%M:%S"); }

std::string compact_timestamp() { return format_now("%Y%m%d_%H%M%S"); }

}  // namespace veltrane
