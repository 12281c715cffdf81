/*
 * Thin bodies behind four page commands. Each one normalises its text argument with the text
 * helpers, rejects blank input with a readable message, and hands the rest to the shell or the
 * launcher code. No function keeps state of its own.
 */
#include "app/command_bodies.hpp"

#include <filesystem>
#include <system_error>

#include "core/launchers/launchers.hpp"
#include "core/text/unicode.hpp"

namespace veltrane::app {

tl::expected<void, std::string> open_folder(const std::string& path) {
  if (text::is_blank(path)) return tl::unexpected(std::string("Path is empty."));
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // Either a status error or a not_found type counts as missing, so a path whose status cannot be
  // read is also reported as not existing.
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return tl::unexpected(std::string("Path does not exist."));
  // The path goes on as given; it is checked for blankness but never trimmed.
  return shell::open_path(path);
}

tl::expected<std::optional<std::string>, std::string> select_folder(
    const shell::Window& window, const std::optional<std::string>& initial_dir) {
  std::optional<std::string> start;
  // A blank initial folder is treated like none, so the dialog opens where the shell chooses.
  if (initial_dir && !text::is_blank(*initial_dir)) start = std::string(text::trim(*initial_dir));
  return window.pick_folder(start);
}

tl::expected<void, std::string> open_launcher(const std::string& id) {
  std::string_view trimmed = text::trim(id);
  if (trimmed.empty()) return tl::unexpected(std::string("Launcher selection is empty."));
  // Only the trimmed text is passed on, so " steam " and "steam" start the same launcher.
  return start_launcher(std::string(trimmed));
}

std::vector<LauncherListItem> list_available_launchers() {
  return launcher_list_items(detect_launchers(/*refresh=*/false));
}

}  // namespace veltrane::app
