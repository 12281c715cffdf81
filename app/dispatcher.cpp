/*
 * Routes a command call by name through a fixed table of handlers. Each handler reads its
 * arguments, calls a body from the command, install or settings code, and replies with serialized
 * JSON, null or an error text. Argument errors are answered through the reply, not returned, so
 * dispatch_command's result only says whether the name was known. run_install moves the call into
 * a runtime task and replies from the install's completion callback. State shared between calls
 * lives in InstallerState and LaunchRuntimeState, fetched from the app.
 */
#include "app/dispatcher.hpp"

#include <memory>
#include <string_view>

#include "app/command_bodies.hpp"
#include "app/install_commands.hpp"
#include "app/managed_states.hpp"
#include "app/progress_sink.hpp"
#include "core/installer/runner/install_plan.hpp"
#include "core/installer/runner/operation_driver.hpp"
#include "core/installer/runner/request_preparation.hpp"
#include "core/settings/settings_file.hpp"

namespace veltrane::app {
namespace {

using shell::CommandCall;

// A record argument read with its strict reader; the shell's argument errors otherwise.
template <typename Reader>
auto record_arg(const CommandCall& call, std::string_view key, Reader reader)
    -> decltype(reader(std::declval<const Json&>())) {
  // Arguments that are not an object count as having no key, so they get the missing-argument
  // error, as an explicit null does.
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (it == call.args.end() || it->is_null())
    return tl::unexpected(shell::missing_argument_error(call.command, key));
  auto record = reader(*it);
  if (!record)
    return tl::unexpected(shell::invalid_argument_error(call.command, key, record.error()));
  return record;
}

void reply_text(const shell::Reply& reply, std::string json_text) {
  // The text goes out as already serialized, so it must be valid JSON; reply_null relies on this
  // by sending the literal "null".
  reply.resolve_serialized(std::move(json_text));
}

void reply_null(const shell::Reply& reply) { reply.resolve_serialized("null"); }

void reply_error(const shell::Reply& reply, std::string_view error) { reply.reject(error); }

// Replies null for success, else the error text.
void reply_done(const shell::Reply& reply, const tl::expected<void, std::string>& done) {
  if (done)
    reply_null(reply);
  else
    reply_error(reply, done.error());
}

void handle_open_folder(CommandCall& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return reply_error(call.reply, path.error());
  reply_done(call.reply, open_folder(*path));
}

void handle_run_install(CommandCall& call) {
  // The task owns the call; the dispatcher returns at once.
  call.app.runtime().spawn([call = std::move(call)]() mutable {
    auto request = record_arg(call, "request", read_install_request);
    if (!request) return reply_error(call.reply, request.error());
    // The sink holds the app handle so the operation can report progress while it runs.
    auto sink = std::make_shared<AppHandleProgressSink>(call.app);
    run_install(
        call.app.runtime(), std::move(sink), call.app.state<InstallerState>(), std::move(*request),
        [reply = call.reply](InstallReply result) {
          if (result)
            reply_text(reply, write_install_outcome(*result));
          else
            reply_error(reply, result.error());
        },
        run_operation);
  });
}

void handle_plan_install(CommandCall& call) {
  auto request = record_arg(call, "request", read_install_request);
  if (!request) return reply_error(call.reply, request.error());
  reply_install_plan(call.reply, build_install_plan(*request));
}

void handle_select_folder(CommandCall& call) {
  auto initial_dir = call.optional_arg<std::string>("initialDir");
  if (!initial_dir) return reply_error(call.reply, initial_dir.error());
  auto window = call.app.get_window(call.window_label);
  // Falls back from the calling window to "main", and replies with an error only when neither
  // exists.
  if (!window) window = call.app.get_window("main");
  if (!window) return reply_error(call.reply, "No window is open to show the folder dialog in.");
  auto chosen = select_folder(*window, *initial_dir);
  if (!chosen) return reply_error(call.reply, chosen.error());
  if (*chosen)
    reply_text(call.reply, compact_text(OrderedJson(**chosen)));
  else
    reply_null(call.reply);
}

void handle_open_launcher(CommandCall& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return reply_error(call.reply, id.error());
  reply_done(call.reply, open_launcher(*id));
}

void handle_load_settings(CommandCall& call) {
  reply_text(call.reply, write_installer_settings(read_settings_file()));
}

void handle_save_settings(CommandCall& call) {
  auto settings = record_arg(call, "settings", read_installer_settings);
  if (!settings) return reply_error(call.reply, settings.error());
  reply_done(call.reply, write_settings_file(*settings));
}

void handle_validate_paths(CommandCall& call) {
  auto settings = record_arg(call, "settings", read_installer_settings);
  if (!settings) return reply_error(call.reply, settings.error());
  reply_path_validation(call.reply, validate_settings_paths(*settings));
}

void handle_cancel_install(CommandCall& call) {
  auto cancelled = cancel_install(call.app.state<InstallerState>());
  if (!cancelled) return reply_error(call.reply, cancelled.error());
  // True when a running install's cancel flag was set, false when no install was running.
  reply_text(call.reply, *cancelled ? "true" : "false");
}

void handle_scan_environment(CommandCall& call) {
  reply_environment_scan(call.reply, build_environment_scan());
}

void handle_get_launch_options(CommandCall& call) {
  reply_launch_options(call.reply, get_launch_options(call.app.state<LaunchRuntimeState>()));
}

void handle_list_available_launchers(CommandCall& call) {
  reply_text(call.reply, write_launcher_list(list_available_launchers()));
}

struct Command {
  std::string_view name;
  void (*handle)(CommandCall&);
};

// Names must match exactly; with a linear scan, the first entry with a given name would win.
constexpr Command kCommands[] = {
    {"open_folder", handle_open_folder},
    {"run_install", handle_run_install},
    {"plan_install", handle_plan_install},
    {"select_folder", handle_select_folder},
    {"open_launcher", handle_open_launcher},
    {"load_settings", handle_load_settings},
    {"save_settings", handle_save_settings},
    {"validate_paths", handle_validate_paths},
    {"cancel_install", handle_cancel_install},
    {"scan_environment", handle_scan_environment},
    {"get_launch_options", handle_get_launch_options},
    {"list_available_launchers", handle_list_available_launchers},
};

}  // namespace

bool dispatch_command(CommandCall& call) {
  for (const Command& command : kCommands) {
    if (command.name == call.command) {
      // The handler replies on its own; the result here only reports that the name was found.
      command.handle(call);
      return true;
    }
  }
  return false;
}

void reply_path_validation(const shell::Reply& reply, const PathValidation& validation) {
  // Like the other reply routines, it writes the record compactly and resolves with it; none of
  // them can reject.
  reply_text(reply, write_path_validation(validation));
}

void reply_launch_options(const shell::Reply& reply, const LaunchOptionsReply& options) {
  reply_text(reply, write_launch_options(options));
}

void reply_install_plan(const shell::Reply& reply, const InstallPlan& plan) {
  reply_text(reply, write_install_plan(plan));
}

void reply_environment_scan(const shell::Reply& reply, const EnvironmentScan& scan) {
  reply_text(reply, write_environment_scan(scan));
}

}  // namespace veltrane::app
