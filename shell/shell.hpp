// The application shell: one window that hosts the embedded web page, the bridge between the
// page and C++ (commands, events, window operations), managed state, the page's permission table
// and a task runtime with a pool for blocking jobs. It knows nothing of installs.
//
// Typical start-up (main thread):
//
//   veltrane::shell::Builder builder;
//   builder.manage(MyState{});
//   builder.setup([](veltrane::shell::AppHandle& app) -> tl::expected<void, std::string> {
//     if (auto window = app.get_window("main")) window->set_size({1200, 900});
//     return {};
//   });
//   builder.invoke_handler([](veltrane::shell::CommandCall& call) {
//     if (call.command != "echo") return false;         // the shell answers "unknown command"
//     call.reply.resolve(call.args);
//     return true;
//   });
//   auto code = builder.run(std::move(context));          // returns when the window has closed
//
// No GTK type appears here; the GTK backend lives in shell/gtk/.
//
// Page side (injected at document start into our own scheme's page only), one global:
//
//   window.__VELTRANE__.invoke(name, args = {})  -> Promise<reply>; rejects with the error value
//                                                   (a string: the command's error text)
//   window.__VELTRANE__.listen(event, handler)   -> Promise<unlisten: () => Promise<void>>;
//                                                   handler({event, id, payload}); resolves once
//                                                   the shell has registered the listener
//   window.__VELTRANE__.unlisten(event, id)      -> Promise<void>
//   window.__VELTRANE__.window.label              "main"
//   window.__VELTRANE__.window.isMaximized()      -> Promise<boolean>
//   window.__VELTRANE__.window.minimize() / toggleMaximize() / close() / startDragging()
//                                                 -> Promise<null>
//   window.__VELTRANE__.window.onResized(handler) -> Promise<unlisten>; handler({event, id,
//                                                   payload: {width, height}}) (physical pixels)
//   window.__VELTRANE__.app.getVersion()          -> Promise<string> (the configured version)
//   window.__VELTRANE__.app.getName() / getIdentifier() -> Promise<string>
//
// Shell commands are named "shell:<group>|<command>" (e.g. "shell:window|minimize"); the helpers
// above call them through invoke. They are checked against the permission table; every other name
// goes to the application's command handler. See shell/README.md.
#pragma once

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace veltrane::shell {

// ---------------------------------------------------------------------------------------------
// Embedded assets

// One file of the embedded page: its request path ("/index.html", "/assets/index-1a2b.js") and
// its bytes compressed with Brotli. Tables are generated at build time
// (cmake/VeltraneAssets.cmake).
struct EmbeddedAsset {
  std::string_view path;
  const unsigned char* data = nullptr;
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // size once decompressed
};

// A read-only view of an asset table; cheap to copy. Thread-safe.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  // The entry stored under exactly this path, or null.
  const EmbeddedAsset* find(std::string_view path) const;

  // The entry served for a request path: the path itself ("index.html" counts as "/index.html"),
  // else the path + ".html", else the path + "/index.html", else "/index.html" (null only when
  // the table has no "/index.html").
  const EmbeddedAsset* resolve(std::string_view request_path) const;

  // The original bytes of an entry of this table.
  tl::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) const;

  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

// The MIME type served for a path, from its extension ("text/html", "text/javascript", ...);
// "application/octet-stream" when the extension is unknown.
std::string_view content_type_for(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Permissions of the page's shell commands

// Which shell commands the page may call, and from which windows. Only the shell's own commands
// ("shell:...") are checked; the application's commands are not subject to the table.
class PermissionTable {
 public:
  // Grants `command` (e.g. "shell:window|close") to windows whose label matches one of the
  // patterns ("*" any run of characters, "?" one character; "main" matches only "main").
  void grant(std::string command, std::vector<std::string> window_patterns);

  // Every command of the default permission sets of the shell's command groups (application,
  // events, images, menus, paths, resources, tray, web views, window), plus `extra_commands`,
  // all granted to `window_patterns`.
  static PermissionTable from_default_sets(const std::vector<std::string>& window_patterns,
                                           const std::vector<std::string>& extra_commands);

  // Success when the command is granted to a window with this label; otherwise the refusal text,
  // which names the command.
  tl::expected<void, std::string> check(std::string_view command,
                                        std::string_view window_label) const;

  bool contains(std::string_view command) const;
  std::size_t size() const { return grants_.size(); }

 private:
  struct Grant {
    std::string command;
    std::vector<std::string> window_patterns;
  };
  std::vector<Grant> grants_;
};

// The commands of one group's default permission set, e.g. default_permission_set("window").
// Empty for an unknown group.
std::vector<std::string> default_permission_set(std::string_view group);

// Glob match of a window label against a pattern ("*" and "?").
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// ---------------------------------------------------------------------------------------------
// Application context

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", may be empty
  std::string build;        // after "+", may be empty
};

// Reads "MAJOR.MINOR.PATCH[-pre][+build]".
tl::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct ProductIdentity {
  std::string product_name;
  std::string version;     // answered by "shell:app|version"
  std::string identifier;  // reverse-domain form; names the web view's data folder
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // path of the embedded page the window loads
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool decorations = true;  // the GTK backend keeps the system frame (see README)
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drop_enabled = true;
};

// An RGBA image, row-major, 4 bytes per pixel.
struct Icon {
  std::vector<unsigned char> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Everything the shell needs to build the application; fixed once built.
struct AppContext {
  ProductIdentity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // created at start-up, in order
  std::optional<Icon> window_icon;
  AssetTable assets;
  PermissionTable permissions;
};

// ---------------------------------------------------------------------------------------------
// Task runtime

struct JobError {
  std::string description;  // why the job gave no result (it threw, or the runtime cancelled it)
};

template <class T>
using JobResult = tl::expected<T, JobError>;

class Runtime;

namespace detail {

// Shared state between a blocking job and whoever awaits it.
template <class T>
struct JobState {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<JobResult<T>> result;
  std::function<void(JobResult<T>)> continuation;
  Runtime* runtime = nullptr;
};

}  // namespace detail

// The handle of a job on the blocking pool. Await it either with then() (the continuation runs on
// a worker thread; no thread waits) or with wait() (blocks the caller; never from a worker).
template <class T>
class JobHandle {
 public:
  explicit JobHandle(std::shared_ptr<detail::JobState<T>> state) : state_(std::move(state)) {}

  // Runs `continuation` on a worker thread of the runtime with the job's result, once the job
  // has ended (at once if it already has). Call at most once per job.
  void then(std::function<void(JobResult<T>)> continuation) &&;

  // Blocks until the job has ended and gives its result.
  JobResult<T> wait() &&;

 private:
  std::shared_ptr<detail::JobState<T>> state_;
};

struct RuntimeOptions {
  unsigned worker_threads = 0;         // 0: the number of hardware threads (at least 2)
  unsigned max_blocking_threads = 64;  // blocking-pool threads are started on demand
};

// Worker threads for short tasks and a pool for blocking jobs. All members are thread-safe.
// Destruction (or shutdown()) drops the tasks not yet started, cancels the blocking jobs not yet
// started (their handles end with a JobError), waits for running ones and joins every thread.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread. Tasks must not block for long: hand blocking work to
  // spawn_blocking and await its handle with then(). Dropped after shutdown.
  void spawn(std::function<void()> task);

  // Runs `job` on a thread of the blocking pool. An exception escaping the job ends its handle
  // with a JobError that carries the exception's text.
  template <class F>
  auto spawn_blocking(F job) -> JobHandle<std::invoke_result_t<F&>>;

  // `once_closed`, when given, runs on this thread after the runtime has stopped taking work
  // and before it waits for the blocking jobs still running: the place to tell them to stop.
  void shutdown(const std::function<void()>& once_closed = nullptr);

 private:
  void submit_blocking(std::function<void()> run, std::function<void()> cancel);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// Windows

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;  // the monitor's full size in physical pixels (not its work area)
  double scale_factor = 1.0;
};

namespace detail {
class WindowBackend;
class AppCore;
}  // namespace detail

// A handle of one window; copyable. Every request may be made from any thread: the shell runs it
// on the main thread and waits for it there (from the main thread it runs at once). A request
// for a window that has closed fails with an error text.
class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowBackend> backend) : backend_(std::move(backend)) {}

  const std::string& label() const;

  tl::expected<void, std::string> set_size(LogicalSize size) const;
  tl::expected<void, std::string> maximize() const;
  tl::expected<void, std::string> set_always_on_top(bool on_top) const;
  // The monitor the window is on; none when it is not known.
  tl::expected<std::optional<Monitor>, std::string> current_monitor() const;
  tl::expected<double, std::string> scale_factor() const;

  tl::expected<bool, std::string> is_maximized() const;
  tl::expected<void, std::string> minimize() const;
  tl::expected<void, std::string> toggle_maximize() const;
  tl::expected<void, std::string> start_dragging() const;
  // Asks the window to close; the application ends when its last window has closed.
  tl::expected<void, std::string> close() const;

  // The native folder-pick dialog, modal to this window, starting in `initial_dir` when given.
  // Main thread only; returns when the dialog closes: the chosen folder's full path (bytes that
  // are not UTF-8 replaced by U+FFFD), or none when cancelled. Commands from the page that
  // arrive meanwhile wait until the current command has returned.
  tl::expected<std::optional<std::string>, std::string> pick_folder(
      const std::optional<std::string>& initial_dir) const;

 private:
  std::shared_ptr<detail::WindowBackend> backend_;
};

// Opens a file or folder with the desktop's default handler. Does not wait for the program.
tl::expected<void, std::string> open_path(const std::string& path);
// Opens a URI (https://..., mailto:...) with the desktop's default handler.
tl::expected<void, std::string> open_uri(const std::string& uri);

// The process's command-line arguments, the program path first.
std::vector<std::string> process_arguments();

// ---------------------------------------------------------------------------------------------
// Application handle, commands, events

// Prints `message` to standard error and aborts the process (a programming error in start-up).
[[noreturn]] void fatal_error(const std::string& message);

// A clonable handle of the running application; thread-safe. Copies may outlive run(): after the
// application has ended, emit fails and get_window finds nothing.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // The managed state of type T; a fatal error when no T was registered.
  template <class T>
  T& state() const;
  // The managed state of type T, or null.
  template <class T>
  T* try_state() const;

  // Sends an event to the page. Events reach the page in the order they were emitted (across
  // threads: the order of the calls); many events are delivered in one script evaluation.
  tl::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) const;
  template <class J>
  requires std::same_as<J, nlohmann::ordered_json> tl::expected<void, std::string> emit(
      std::string_view event, const J& payload)
  const { return emit_ordered(event, payload); }
  // Same with a payload already serialized as JSON text (checked to be JSON).
  tl::expected<void, std::string> emit_serialized(std::string_view event,
                                                  std::string payload_json) const;

  std::optional<Window> get_window(std::string_view label) const;
  Runtime& runtime() const;
  const AppContext& context() const;

  // Runs `fn` on the main thread (queued; returns at once). Dropped after the application ended.
  void run_on_main_thread(std::function<void()> fn) const;
  bool on_main_thread() const;

 private:
  void* find_state(std::type_index type) const;
  tl::expected<void, std::string> emit_ordered(std::string_view event,
                                               const nlohmann::ordered_json& payload) const;
  std::shared_ptr<detail::AppCore> core_;
};

// The one-shot answer to a command call. Copies share one answer: the first resolve or reject
// wins and later ones return false. Usable from any thread. When the last copy goes away
// unanswered, the call is rejected with "Command <name> ended without a reply".
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  Reply() = default;
  Reply(std::string command, Sink sink);

  bool resolve(const nlohmann::json& value) const;
  template <class J>
  requires std::same_as<J, nlohmann::ordered_json>
  bool resolve(const J& value) const { return resolve_ordered(value); }
  bool resolve_serialized(std::string json_text) const;  // checked to be JSON
  // The page's promise rejects with `error` as a string.
  bool reject(std::string_view error) const;
  bool answered() const;

 private:
  bool resolve_ordered(const nlohmann::ordered_json& value) const;
  struct State;
  std::shared_ptr<State> state_;
};

// One command call from the page.
struct CommandCall {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  Reply reply;
  AppHandle app;

  // The argument under `key` read as T (with nlohmann's from_json / adl_serializer); the shell's
  // argument error when it is missing, null or unreadable. Never throws.
  template <class T>
  tl::expected<T, std::string> arg(std::string_view key) const;
  // As arg, but a missing or null argument gives none.
  template <class T>
  tl::expected<std::optional<T>, std::string> optional_arg(std::string_view key) const;
};

// The argument error texts (they name the key and the command).
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reader_message);

// Receives every application command call (not the shell's own), on the main thread, one at a
// time. Answers true when it handled the call (it may move the call into a task and reply later);
// false leaves the call to the shell, which rejects it with "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

// Runs once on the main thread after the start-up windows exist, before any command call.
// An error ends run() with that error.
using SetupHook = std::function<tl::expected<void, std::string>(AppHandle& app)>;

// Runs once on the main thread when the application ends (its last window has closed, or it
// could not start): after the windows are gone and the runtime has stopped taking work, before
// the runtime waits for the blocking jobs still running. The place to tell those jobs to stop, so
// the process does not go on invisibly. Exceptions it throws are dropped.
using ExitHook = std::function<void(AppHandle& app)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Registers managed state, looked up later by its type. A second T is a fatal error.
  template <class T>
  Builder& manage(T state);
  Builder& setup(SetupHook hook);
  Builder& on_exit(ExitHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& runtime_options(RuntimeOptions options);

  // The application's handle. Before run() it reaches the managed state; windows, events and the
  // runtime exist only while the application runs.
  AppHandle handle() const;

  // Builds the application from `context`, creates its windows, runs the setup hook once and
  // runs the event loop on this thread (which becomes the main thread) until the last window has
  // closed; then runs the exit hook and shuts the runtime down, which waits for the blocking
  // jobs still running. Gives the exit code, or the error that kept the application from being
  // built or run.
  tl::expected<int, std::string> run(AppContext context);

 private:
  void add_state(std::type_index type, std::string type_name, std::shared_ptr<void> state);
  std::shared_ptr<detail::AppCore> core_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions

template <class T>
void JobHandle<T>::then(std::function<void(JobResult<T>)> continuation) && {
  std::unique_lock lock(state_->mutex);
  if (!state_->result) {
    state_->continuation = std::move(continuation);
    return;
  }
  auto result = std::move(*state_->result);
  Runtime* runtime = state_->runtime;
  lock.unlock();
  runtime->spawn([continuation = std::move(continuation), result = std::move(result)]() mutable {
    continuation(std::move(result));
  });
}

template <class T>
JobResult<T> JobHandle<T>::wait() && {
  std::unique_lock lock(state_->mutex);
  state_->done_cv.wait(lock, [&] { return state_->result.has_value(); });
  return std::move(*state_->result);
}

template <class F>
auto Runtime::spawn_blocking(F job) -> JobHandle<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "a blocking job returns a value (use std::monostate)");
  auto state = std::make_shared<detail::JobState<T>>();
  state->runtime = this;
  auto finish = [state](JobResult<T> result) {
    std::unique_lock lock(state->mutex);
    if (state->continuation) {
      auto continuation = std::move(state->continuation);
      lock.unlock();
      state->runtime->spawn(
          [continuation = std::move(continuation), result = std::move(result)]() mutable {
            continuation(std::move(result));
          });
      return;
    }
    state->result.emplace(std::move(result));
    state->done_cv.notify_all();
  };
  auto run = [job = std::move(job), finish]() mutable {
    try {
      finish(JobResult<T>(tl::in_place, job()));
    } catch (const std::exception& e) {
      finish(tl::unexpected(JobError{std::string("the job failed: ") + e.what()}));
    } catch (...) {
      finish(tl::unexpected(JobError{"the job failed with an unknown error"}));
    }
  };
  auto cancel = [finish]() {
    finish(tl::unexpected(JobError{"the job was cancelled: the runtime is shutting down"}));
  };
  submit_blocking(std::move(run), std::move(cancel));
  return JobHandle<T>(std::move(state));
}

template <class T>
T& AppHandle::state() const {
  if (T* found = try_state<T>()) return *found;
  fatal_error(std::string("no managed state of type ") + typeid(T).name() + " was registered");
}

template <class T>
T* AppHandle::try_state() const {
  return static_cast<T*>(find_state(std::type_index(typeid(T))));
}

template <class T>
Builder& Builder::manage(T state) {
  add_state(std::type_index(typeid(T)), typeid(T).name(),
            std::static_pointer_cast<void>(std::make_shared<T>(std::move(state))));
  return *this;
}

template <class T>
tl::expected<T, std::string> CommandCall::arg(std::string_view key) const {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null())
    return tl::unexpected(missing_argument_error(command, key));
  try {
    return it->template get<T>();
  } catch (const std::exception& e) {
    return tl::unexpected(invalid_argument_error(command, key, e.what()));
  }
}

template <class T>
tl::expected<std::optional<T>, std::string> CommandCall::optional_arg(std::string_view key) const {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || it->is_null()) return std::optional<T>();
  try {
    return std::optional<T>(it->template get<T>());
  } catch (const std::exception& e) {
    return tl::unexpected(invalid_argument_error(command, key, e.what()));
  }
}

}  // namespace veltrane::shell
