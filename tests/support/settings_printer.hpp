// Prints settings records in failure messages as their file form instead of raw bytes.
#pragma once

#include <ostream>

#include "core/installer/types.hpp"
#include "core/settings/settings_file.hpp"

namespace veltrane {

inline void PrintTo(const InstallerSettings& s, std::ostream* os) {
  *os << settings_to_file_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veltrane
