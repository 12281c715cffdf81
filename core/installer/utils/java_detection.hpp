// Finding a Java executable: the configured path, the vendor folder, then the search path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane {

// Version numbers read from a JDK folder name (lower-cased before reading).
struct JavaFolderVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  std::uint32_t update = 0;
  std::uint32_t build = 0;
  bool operator==(const JavaFolderVersion&) const = default;
};

// Reads major, minor, patch, update and build from a folder name, clamped to their limits.
JavaFolderVersion read_java_folder_version(std::string_view lowered_folder_name);

// The path of a Java executable, or the empty text when none is found. Blocking; never fails.
std::string detect_java(std::string_view configured_path);

// The vendor folder detect_java searches ("/usr/lib/jvm" here, the Adoptium folder on Windows).
// Tests point it at a folder of their own; the program never changes it. Thread-safe.
std::filesystem::path java_vendor_dir();
void set_java_vendor_dir(std::filesystem::path dir);

// The same search with the vendor folder given explicitly.
std::string detect_java_with_vendor_dir(std::string_view configured_path,
                                        const std::filesystem::path& vendor_dir);

}  // namespace veltrane
