// Local-time texts used in events, log lines and file names.
#pragma once

#include <string>

namespace veltrane {

// "%Y-%m-%d %H:%M:%S" in local time, for events and run-log lines.
std::string now_string();

// "%Y%m%d_%H%M%S" in local time, for file and folder names and the lock file.
std::string compact_timestamp();

}  // namespace veltrane
