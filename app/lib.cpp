/*
 * Starts the program. It reads the arguments without the program path, parses the command line and
 * registers the installer and launch states with a shell builder. It wires up the setup hook, the
 * command dispatcher and an exit hook that cancels a running install. The application context is
 * built on a dedicated thread with a large stack before the event loop runs. Start and run
 * failures print to stderr and exit with 101, and a nonzero loop exit code is passed on to exit.
 */
#include "app/lib.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/command_line.hpp"
#include "app/dispatcher.hpp"
#include "app/install_commands.hpp"
#include "app/managed_states.hpp"
#include "app/setup_hook.hpp"
#include "shell/embedded_front_end.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {
namespace {

constexpr int kStartFailureExitCode = 101;
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kStartFailureExitCode);
}

// Carries the assets into the build thread and the result back; result stays empty unless the
// thread stored a context or an error text.
struct ContextBuild {
  shell::AssetTable assets;
  std::optional<tl::expected<shell::AppContext, std::string>> result;
};

void* build_context_thread(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    build->result = build_app_context(build->assets);
  } catch (const std::exception& e) {
    build->result = tl::unexpected(std::string(e.what()));
  }
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it at once.
shell::AppContext build_context_on_startup_thread() {
  ContextBuild build{embedded_front_end(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, build_context_thread, &build);
  pthread_attr_destroy(&attr);
  if (error != 0)
    fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  // build lives on this stack and the thread writes into it, so it is read only after the join.
  pthread_join(thread, nullptr);
  // Fails when nothing was stored or the stored result is an error; the error text is appended
  // only when one exists.
  if (!build.result || !*build.result)
    fail_start("error while building the application context: the context could not be created" +
               (build.result ? ": " + build.result->error() : std::string()));
  return std::move(**build.result);
}

}  // namespace

void run() {
  std::vector<std::string> args = shell::process_arguments();
  // The first argument is the program path and is dropped before parsing.
  if (!args.empty()) args.erase(args.begin());
  CommandLineOptions options = parse_command_line(args);

  LaunchRuntimeState launch_state = launch_runtime_state_from(options);
  shell::Builder builder;
  builder.manage(InstallerState{});
  builder.manage(std::move(launch_state));
  builder.setup(
      [setup_options = setup_options_from(std::move(options))](shell::AppHandle& app) mutable {
        return setup_application(std::move(setup_options), app);
      });
  builder.invoke_handler(dispatch_command);
  // A run goes on in the background once the window has closed: it is cancelled, and the
  // process ends when it has stopped (lock released, progress state saved).
  builder.on_exit([](shell::AppHandle& app) { (void)cancel_install(app.state<InstallerState>()); });

  auto exit_code = builder.run(build_context_on_startup_thread());
  if (!exit_code) fail_start("error while running the application: " + exit_code.error());
  // A zero exit code returns from run normally; any other code ends the process with that code.
  if (*exit_code != 0) std::exit(*exit_code);
}

}  // namespace veltrane::app
