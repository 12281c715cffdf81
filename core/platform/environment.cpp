/*
 * Reads environment variables and derives the user's home, temp and data folders from them. Home
 * falls back to the password database, and the XDG bases fall back to fixed subfolders of home.
 * env_var and home_dir feed xdg_base_dir, which supplies the cache folder to user_temp_dir and the
 * data folder to user_data_dir.
 */
#include "core/platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/text/unicode.hpp"

namespace veltrane::platform {

std::optional<std::string> env_var(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string s(value);
  // A value that is not valid UTF-8 is treated like an unset one, so callers only ever get
  // well-formed text.
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<std::string> home_dir() {
#ifdef _WIN32
  if (auto profile = env_var("USERPROFILE"); profile && !profile->empty()) return profile;
  return std::nullopt;
#else
  // HOME set but empty counts as unset, and the lookup falls through to the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return text::to_utf8_lossy(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r can return 0 with a null result when no entry exists, so both are checked, along
  // with an empty folder field.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && *result->pw_dir != '\0')
    return text::to_utf8_lossy(result->pw_dir);
  return std::nullopt;
#endif
}

std::string temp_dir() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  // If the standard lookup fails, "/tmp" is used.
  if (ec) return "/tmp";
  return text::to_utf8_lossy(dir.string());
}

#ifndef _WIN32
namespace {

// A base folder of the XDG layout: the variable when it names an absolute path, else the folder
// below the home folder; nothing without a home folder.
std::optional<std::filesystem::path> xdg_base_dir(const char* variable,
                                                  const std::filesystem::path& below_home) {
  // A relative value such as "cache" is ignored, and the folder below home is used instead.
  if (auto xdg = env_var(variable); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
  if (auto home = home_dir()) return std::filesystem::path(*home) / below_home;
  return std::nullopt;
}

}  // namespace
#endif

std::filesystem::path user_temp_dir() {
#ifdef _WIN32
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path(temp_dir()) : dir;
#else
  // /tmp is shared by every account; a folder of its own there could be taken first by another.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    std::error_code ec;
    // TMPDIR is used only when it names an existing folder (a link to one counts); a failed check
    // counts as not a folder.
    if (std::filesystem::is_directory(tmpdir, ec)) return tmpdir;
  }
  if (auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache")) return *cache;
  return temp_dir();
#endif
}

std::string user_data_dir() {
#ifdef _WIN32
  auto base = env_var("LOCALAPPDATA");
  std::filesystem::path root = base ? *base : temp_dir();
  return (root / "veltrane").string();
#else
  std::filesystem::path share = std::filesystem::path(".local") / "share";
  // Without a home folder the result is the relative ".local/share/veltrane", which resolves
  // against the working directory.
  return (xdg_base_dir("XDG_DATA_HOME", share).value_or(share) / "veltrane").string();
#endif
}

}  // namespace veltrane::platform
