// The shell commands served to the page: the window operations its title bar uses, event
// subscription and the application's identity. Other granted commands answer that this shell
// does not provide them.
#include <algorithm>

#include "shell/detail/app_core.hpp"

namespace veltrane::shell::detail {
namespace {

using Result = tl::expected<nlohmann::json, std::string>;

// Converts a backend's result into a command Result: error text passes through unchanged, a void
// success becomes JSON null, and any other value is wrapped as JSON. The `if constexpr` is needed
// because `*value` does not compile when T is void.
template <class T>
Result to_json_result(tl::expected<T, std::string> value) {
  if (!value) return tl::unexpected(value.error());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else {
    return nlohmann::json(*value);
  }
}

// Event names the page may subscribe to: letters, digits and "-/:_", not empty.
bool valid_event_name(const nlohmann::json& value) {
  // A non-string value (number, null, object) is rejected here, before `get_ref`, which would
  // throw for a value that is not a string.
  if (!value.is_string()) return false;
  const auto& name = value.get_ref<const std::string&>();
  // The explicit empty check is needed because `all_of` is true on an empty range. The ranges are
  // plain ASCII, so any other byte fails: "app:ready" passes, while "app ready" fails on the
  // space.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Serves both listen and unlisten. It only checks the `event` argument and answers null; no
// subscription is recorded here.
Result listen(std::string_view command, const nlohmann::json& args) {
  auto event = args.find("event");
  if (event == args.end() || !valid_event_name(*event)) {
    // The message names the command it was given, so listen and unlisten each report under their
    // own name.
    return tl::unexpected("Command " + std::string(command) +
                          " needs an event name of letters, digits and -/:_");
  }
  return nlohmann::json(nullptr);
}

}  // namespace

// A returned Result, whether success or error, means the command was handled here; nullopt means
// the name is not one of these. Names are compared exactly.
std::optional<Result> run_shell_command(std::string_view command, const nlohmann::json& args,
                                        WindowBackend& window, const AppContext& context) {
  // Identity answers are read from the context and never touch the window.
  if (command == "shell:app|version") return nlohmann::json(context.identity.version);
  if (command == "shell:app|name") return nlohmann::json(context.identity.product_name);
  if (command == "shell:app|identifier") return nlohmann::json(context.identity.identifier);
  if (command == "shell:event|listen" || command == "shell:event|unlisten") {
    return listen(command, args);
  }
  // Window queries and actions go to the backend, and its error text becomes the command's error.
  if (command == "shell:window|is_maximized") return to_json_result(window.is_maximized());
  if (command == "shell:window|scale_factor") return to_json_result(window.scale_factor());
  if (command == "shell:window|minimize") return to_json_result(window.minimize());
  // Both names run the same toggle.
  if (command == "shell:window|toggle_maximize" ||
      command == "shell:window|internal_toggle_maximize") {
    return to_json_result(window.toggle_maximize());
  }
  if (command == "shell:window|start_dragging") return to_json_result(window.start_dragging());
  if (command == "shell:window|close") return to_json_result(window.close());
  return std::nullopt;
}

}  // namespace veltrane::shell::detail
