// The install plan the Review page shows: steps, versions, the reinstall question, warnings.
#pragma once

#include "core/installer/types.hpp"

namespace veltrane {

// Blocking (it fetches the online version); never fails: problems become warnings.
InstallPlan build_install_plan(const InstallRequest& request);

}  // namespace veltrane
