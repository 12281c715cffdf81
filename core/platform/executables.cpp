/*
 * Searches the PATH list for an executable by splitting the list on the platform's separator and
 * testing each folder in order.
 */
#include "core/platform/executables.hpp"

#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "core/platform/environment.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane::platform {

std::optional<std::string> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  auto path_var = env_var("PATH");
  if (!path_var) return std::nullopt;
#ifdef _WIN32
  constexpr char kListSep = ';';
#else
  constexpr char kListSep = ':';
#endif
  std::string_view rest = *path_var;
  while (true) {
    auto sep = rest.find(kListSep);
    std::string_view dir = rest.substr(0, sep);
    // Empty entries are skipped rather than standing for the current folder: "/usr/bin::/bin"
    // tests only /usr/bin and /bin.
    if (!dir.empty()) {
      fs::path candidate = fs::path(std::string(dir)) / name;
      if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return path_text(candidate);
    }
    // The last entry has no separator after it, so the loop ends once that entry is tested.
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return std::nullopt;
}

}  // namespace veltrane::platform
