/*
 * Finds the Forge or Java installer by file name in a folder tree. It returns the first file that
 * walk_files yields whose name matches, so when several match, the walk order decides. Names are
 * compared in lower case. A name that is not valid UTF-8 is tested as empty text, which none of
 * the patterns can match.
 */
#include "core/installer/utils/installer_discovery.hpp"

#include <functional>
#include <string>

#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;

// Names that are not valid Unicode are tested as the empty text.
std::string file_name_text(const fs::path& p) {
  std::string name = p.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

std::optional<fs::path> first_file(const fs::path& folder,
                                   const std::function<bool(const std::string&)>& matches) {
  if (!platform::is_dir(folder)) return std::nullopt;
  std::optional<fs::path> found;
  platform::walk_files(folder, [&](const fs::path& file) {
    if (!matches(file_name_text(file))) return true;
    found = file;
    // Returning false ends the walk at the first match, leaving it in found.
    return false;
  });
  return found;
}

}  // namespace

std::optional<fs::path> find_forge_installer(const fs::path& folder,
                                             std::string_view configured_name) {
  return first_file(folder, [&](const std::string& name) {
    // A configured name matches regardless of case. Failing that, a name like
    // "Forge-1.20-Installer.JAR" still matches, since its lowered form ends in ".jar" and contains
    // both words.
    if (!configured_name.empty() && text::iequals_ascii(name, configured_name)) return true;
    std::string lowered = text::to_lower(name);
    return lowered.ends_with(".jar") && text::contains(lowered, "forge") &&
           text::contains(lowered, "installer");
  });
}

std::optional<fs::path> find_java_installer(const fs::path& folder) {
  static constexpr const char* kExactNames[] = {"java-installer.exe", "jre-installer.exe",
                                                "temurin.msi", "openjdk.msi", "adoptium.msi"};
  static constexpr const char* kNameBeginnings[] = {"jre", "jdk", "temurin", "adoptium"};
  return first_file(folder, [](const std::string& name) {
    std::string lowered = text::to_lower(name);
    for (const char* exact : kExactNames)
      if (lowered == exact) return true;
    // The prefix test ignores the extension, so "jdk-17.zip" or "jre8.tar.gz" match. "openjdk.msi"
    // matches only through the exact list.
    for (const char* beginning : kNameBeginnings)
      if (lowered.starts_with(beginning)) return true;
    return false;
  });
}

}  // namespace veltrane
