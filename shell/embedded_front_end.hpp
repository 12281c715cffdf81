// The page compiled into the executable. Each program links exactly one asset library made by
// veltrane_embed_assets() (cmake/VeltraneAssets.cmake), which defines this function.
#pragma once

#include "shell/shell.hpp"

namespace veltrane {

// The embedded page's asset table; valid for the life of the process.
shell::AssetTable embedded_front_end();

}  // namespace veltrane
