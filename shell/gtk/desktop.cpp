// Desktop services on GIO: the default handler for files and links, and the process arguments.
#include <gio/gio.h>

#include <fstream>
#include <iterator>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

tl::expected<void, std::string> launch_default(const char* uri) {
  GError* error = nullptr;
  // Launches the default handler for the URI. On failure it returns the GError text, or a generic
  // text when no error was set.
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string message = error ? error->message : "The default handler could not be started";
  g_clear_error(&error);
  return tl::unexpected(message);
}

}  // namespace

tl::expected<void, std::string> open_path(const std::string& path) {
  // Local paths become file URIs first, so files and links share one launch path.
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  auto result = launch_default(uri);
  g_free(uri);
  return result;
}

tl::expected<void, std::string> open_uri(const std::string& uri) {
  return launch_default(uri.c_str());
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Arguments are separated by NUL bytes. The final NUL ends the loop without adding an empty
  // entry, so "app\0--x\0" gives app and --x.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace veltrane::shell
