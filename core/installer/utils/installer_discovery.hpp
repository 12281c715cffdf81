// Finding the Forge installer jar and a Java installer inside an extracted archive.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrane {

// The first file (walk order) named `configured_name` (ASCII case ignored) or whose lower-cased
// name ends with ".jar" and contains "forge" and "installer".
std::optional<std::filesystem::path> find_forge_installer(const std::filesystem::path& folder,
                                                          std::string_view configured_name);

// The first file (walk order) with one of the known Java installer names or name beginnings.
std::optional<std::filesystem::path> find_java_installer(const std::filesystem::path& folder);

}  // namespace veltrane
