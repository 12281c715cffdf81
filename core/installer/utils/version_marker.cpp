/*
 * Reads and writes the small marker file that holds the installed version, and derives the
 * comparison and display forms of a version for a channel. Reading rejects text that is not valid
 * UTF-8 and text that looks like an HTML page.
 */
#include "core/installer/utils/version_marker.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/installer/utils/settings_defaults.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;

bool looks_like_html(std::string_view s) {
  // Leading space is dropped so that a page starting with blank lines still counts; the tag search
  // then catches pages that have text before the markup.
  std::string lowered = text::ascii_lower(text::trim_start(s));
  if (lowered.starts_with("<!doctype") || lowered.starts_with("<html")) return true;
  for (const char* tag : {"<html", "</html", "<head", "<body"})
    if (text::contains(lowered, tag)) return true;
  return false;
}

namespace {
// A marker holds one short line; anything this large is not a marker and reads as unreadable.
constexpr std::uint64_t kMaxMarkerBytes = 1u << 20;
}  // namespace

std::string read_installed_version(const std::string& game_dir) {
  for (const char* name : VERSION_MARKER_FILES) {
    fs::path marker = fs::path(game_dir) / name;
    // The first marker that exists decides; if it is unreadable or empty, the later markers are
    // not tried.
    if (!platform::path_exists(marker)) continue;
    auto bytes = platform::read_file(marker, kMaxMarkerBytes);
    if (!bytes || !text::is_valid_utf8(*bytes)) return "none";
    std::string_view whole = text::trim(*bytes);
    if (whole.empty() || looks_like_html(whole)) return "none";
    // Example: "1.4.2\r\nnotes" keeps "1.4.2".
    std::string_view line = whole.substr(0, whole.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty() || looks_like_html(line)) return "none";
    return std::string(line);
  }
  return "none";
}

tl::expected<void, std::string> write_version_marker(const std::string& game_dir,
                                                     std::string_view version) {
  if (auto made = platform::create_dirs(game_dir); !made) return made;
  fs::path marker = fs::path(game_dir) / VERSION_MARKER_FILES[0];
  // errno is read when the lambda runs, so it is called straight after the failing call.
  auto os_error = [] {
    return tl::unexpected(platform::error_text(std::error_code(errno, std::generic_category())));
  };
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(marker.c_str(), "wb"), &std::fclose);
  if (!file) return os_error();
  std::string_view trimmed = text::trim(version);
  if (std::fwrite(trimmed.data(), 1, trimmed.size(), file.get()) != trimmed.size() ||
      std::fflush(file.get()) != 0)
    return os_error();
  if (std::fputc('\n', file.get()) == EOF || std::fflush(file.get()) != 0) return os_error();
  // release hands the handle to fclose so that the unique_ptr does not close it a second time, and
  // a failing close is reported too.
  if (std::fclose(file.release()) != 0) return os_error();
  return {};
}

std::string strip_beta_prefix(std::string_view version) {
  std::string_view v = text::trim(version);
  // A separator must follow the four letters: "beta-2.0" and "Beta 2.0" give 2.0, while "beta2.0"
  // and "beta" stay as they are.
  if (v.size() >= 5 && text::iequals_ascii(v.substr(0, 4), "beta") && (v[4] == '-' || v[4] == ' '))
    return std::string(text::trim(v.substr(5)));
  return std::string(v);
}

namespace {
bool is_none(std::string_view v) { return text::iequals_ascii(v, "none"); }
}  // namespace

std::string effective_version(std::string_view version, std::string_view channel) {
  std::string_view v = text::trim(version);
  // "none" in any letter case counts as no version.
  if (v.empty() || is_none(v)) return {};
  if (normalise_channel(channel) == "beta") return strip_beta_prefix(v);
  return std::string(v);
}

std::string display_version(std::string_view version, std::string_view channel) {
  std::string_view v = text::trim(version);
  if (v.empty()) return {};
  if (is_none(v)) return "none";
  if (normalise_channel(channel) == "beta") {
    std::string stripped = strip_beta_prefix(v);
    // On the beta channel, "beta-" and "beta-none" show as none, while "beta-1.2" shows as
    // BETA-1.2.
    if (stripped.empty() || is_none(stripped)) return "none";
    return "BETA-" + stripped;
  }
  return std::string(v);
}

}  // namespace veltrane
