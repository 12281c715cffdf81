// Executable lookup on the search path and the platform's program names.
#pragma once

#include <optional>
#include <string>

namespace veltrane::platform {

// Looks `name` up in the folders of PATH (in order) and returns the first executable found.
// On Windows the PATHEXT extensions are tried; here a file counts when it has an execute bit.
std::optional<std::string> find_on_path(const std::string& name);

#ifdef _WIN32
inline constexpr const char* kJavaVendorDir = "C:\\Program Files\\Eclipse Adoptium";
inline constexpr const char* kJavaExecutableNames[] = {"java.exe", "javaw.exe"};
inline constexpr const char* kJavaBinMarker = "\\bin\\java";
inline constexpr const char* kJavaInBin = "java.exe";
#else
inline constexpr const char* kJavaVendorDir = "/usr/lib/jvm";
inline constexpr const char* kJavaExecutableNames[] = {"java"};
inline constexpr const char* kJavaBinMarker = "/bin/java";
inline constexpr const char* kJavaInBin = "java";
#endif

}  // namespace veltrane::platform
