// Builder, application handle, replies and window handles: the platform-independent half of the
// shell. The event loop itself is the backend's (shell/gtk/).
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

#include "shell/detail/app_core.hpp"

namespace veltrane::shell {
namespace {

// Builds a 32-character lowercase hex token from four 32-bit draws of std::random_device, writing
// each word's eight nibbles lowest first. Builder::run stores the result as the bridge token that
// page messages must carry.
std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word = device();
    for (int nibble = 0; nibble < 8; ++nibble) token.push_back(kHex[(word >> (nibble * 4)) & 15]);
  }
  return token;
}

std::string closed_error(const std::string& label) { return "Window \"" + label + "\" is closed"; }

// Runs a window request on the main thread and waits for it there; at once when already on it.
template <class R>
R on_main(const std::shared_ptr<detail::WindowBackend>& backend,
          std::function<R(detail::WindowBackend&)> request) {
  const std::string& label = backend->label();
  // The window is checked before the core, so a closed window reports its own closed error even
  // after the application has ended.
  if (backend->closed()) return tl::unexpected(closed_error(label));
  auto core = backend->core();
  if (!core || core->stopped()) return tl::unexpected(std::string("The application has ended"));
  // On the main thread the request runs inline, because posting and then waiting here would block
  // the very thread that has to run the task.
  if (core->on_main_thread()) return request(*backend);
  std::promise<R> promise;
  std::future<R> future = promise.get_future();
  bool posted = core->post_main(
      [promise = std::make_shared<std::promise<R>>(std::move(promise)), backend, request] {
        // Closed is checked again on the main thread, since the window may have closed between
        // posting and running.
        promise->set_value(backend->closed() ? R(tl::unexpected(closed_error(backend->label())))
                                             : request(*backend));
      });
  // post_main answers false when the queue takes no more work, so nothing would ever fulfil the
  // future.
  if (!posted) return tl::unexpected(std::string("The application has ended"));
  // If the queued task is destroyed without running, the promise is broken and get() throws
  // std::future_error. That case is reported the same way as a refused post.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return tl::unexpected(std::string("The application has ended"));  // dropped at shutdown
  }
}

}  // namespace

// Writes the message to stderr and flushes it so the text survives the abort, then ends the
// process without unwinding. It serves misuse that the API cannot report through a return value.
[[noreturn]] void fatal_error(const std::string& message) {
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// --- Reply ----------------------------------------------------------------------------------

struct Reply::State {
  // Used only to name the command in the texts of generated rejections.
  std::string command;
  Sink sink;
  // Guards the single answer shared by every copy of the Reply.
  std::atomic<bool> answered{false};

  bool answer(bool ok, std::string json_text) {
    // exchange lets the first answer win across threads. A later resolve or reject returns false
    // and never reaches the sink.
    if (answered.exchange(true)) return false;
    sink(ok, std::move(json_text));
    return true;
  }

  ~State() {
    // When the last Reply copy goes without any answer, the page still gets a rejection naming the
    // command, so its pending call is settled. This is skipped when no sink was given.
    if (!answered.load() && sink) {
      sink(false, detail::script_safe_json(
                      nlohmann::json("Command " + command + " ended without a reply")));
    }
  }
};

// Reply copies share one State, so an answer through any copy counts for all of them.
Reply::Reply(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

// Each resolve form returns false for a Reply with no state, or when another answer came first.
bool Reply::resolve(const nlohmann::json& value) const {
  return state_ && state_->answer(true, detail::script_safe_json(value));
}

bool Reply::resolve_ordered(const nlohmann::ordered_json& value) const {
  return state_ && state_->answer(true, detail::script_safe_json(value));
}

bool Reply::resolve_serialized(std::string json_text) const {
  if (!state_) return false;
  auto checked = detail::checked_json_text(std::move(json_text));
  // Text that is not one JSON value becomes a rejection naming the command. The call returns false
  // even though that rejection was delivered.
  if (!checked) {
    state_->answer(false, detail::script_safe_json(nlohmann::json(
                              "Command " + state_->command + " gave a reply that is not JSON")));
    return false;
  }
  return state_->answer(true, std::move(*checked));
}

bool Reply::reject(std::string_view error) const {
  return state_ && state_->answer(false, detail::script_safe_json(nlohmann::json(error)));
}

bool Reply::answered() const { return state_ && state_->answered.load(); }

std::string missing_argument_error(std::string_view command, std::string_view key) {
  return "Command " + std::string(command) + " is missing its argument `" + std::string(key) + "`";
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reader_message) {
  return "Invalid argument `" + std::string(key) + "` for command " + std::string(command) + ": " +
         std::string(reader_message);
}

// --- AppHandle ------------------------------------------------------------------------------

void* AppHandle::find_state(std::type_index type) const {
  // Looks up the state registered by Builder::add_state for this exact type. The untyped pointer
  // is null when none was registered, and the caller casts it back.
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.value.get();
}

// All three emit forms end in AppCore::emit_json_text, which sends to every window's page. The
// serialized form first checks the caller's text and returns the checker's error prefixed with the
// event name.
tl::expected<void, std::string> AppHandle::emit(std::string_view event,
                                                const nlohmann::json& payload) const {
  return core_->emit_json_text(event, detail::script_safe_json(payload));
}

tl::expected<void, std::string> AppHandle::emit_ordered(
    std::string_view event, const nlohmann::ordered_json& payload) const {
  return core_->emit_json_text(event, detail::script_safe_json(payload));
}

tl::expected<void, std::string> AppHandle::emit_serialized(std::string_view event,
                                                           std::string payload_json) const {
  auto checked = detail::checked_json_text(std::move(payload_json));
  if (!checked)
    return tl::unexpected("The payload of event " + std::string(event) + " is " + checked.error());
  return core_->emit_json_text(event, std::move(*checked));
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // Gives nullopt when no window has the label.
  auto backend = core_->find_window(label);
  if (!backend) return std::nullopt;
  return Window(std::move(backend));
}

Runtime& AppHandle::runtime() const {
  // Before Builder::run has created the runtime, calling this ends the process instead of
  // returning a null reference.
  if (!core_->runtime) fatal_error("the task runtime exists only while the application runs");
  return *core_->runtime;
}

const AppContext& AppHandle::context() const { return core_->context; }

void AppHandle::run_on_main_thread(std::function<void()> fn) const {
  // The result of post_main is dropped, so once the queue refuses work the function silently never
  // runs.
  core_->post_main(std::move(fn));
}

bool AppHandle::on_main_thread() const { return core_->on_main_thread(); }

// --- Window ---------------------------------------------------------------------------------

const std::string& Window::label() const { return backend_->label(); }

using Backend = detail::WindowBackend;
using VoidResult = tl::expected<void, std::string>;

// Every Window request below goes through on_main. It may be called from any thread, and it yields
// an error text instead of running on a closed window or an ended application.
VoidResult Window::set_size(LogicalSize size) const {
  return on_main<VoidResult>(backend_, [size](Backend& b) { return b.set_size(size); });
}

VoidResult Window::maximize() const {
  return on_main<VoidResult>(backend_, [](Backend& b) { return b.maximize(); });
}

VoidResult Window::set_always_on_top(bool on_top) const {
  return on_main<VoidResult>(backend_,
                             [on_top](Backend& b) { return b.set_always_on_top(on_top); });
}

tl::expected<std::optional<Monitor>, std::string> Window::current_monitor() const {
  return on_main<tl::expected<std::optional<Monitor>, std::string>>(
      backend_, [](Backend& b) { return b.current_monitor(); });
}

tl::expected<double, std::string> Window::scale_factor() const {
  return on_main<tl::expected<double, std::string>>(backend_,
                                                    [](Backend& b) { return b.scale_factor(); });
}

tl::expected<bool, std::string> Window::is_maximized() const {
  return on_main<tl::expected<bool, std::string>>(backend_,
                                                  [](Backend& b) { return b.is_maximized(); });
}

VoidResult Window::minimize() const {
  return on_main<VoidResult>(backend_, [](Backend& b) { return b.minimize(); });
}

VoidResult Window::toggle_maximize() const {
  return on_main<VoidResult>(backend_, [](Backend& b) { return b.toggle_maximize(); });
}

VoidResult Window::start_dragging() const {
  return on_main<VoidResult>(backend_, [](Backend& b) { return b.start_dragging(); });
}

VoidResult Window::close() const {
  return on_main<VoidResult>(backend_, [](Backend& b) { return b.close(); });
}

tl::expected<std::optional<std::string>, std::string> Window::pick_folder(
    const std::optional<std::string>& initial_dir) const {
  // Unlike the other requests this one is never moved to the main thread. From any other thread it
  // fails at once instead of waiting.
  if (backend_->closed()) return tl::unexpected(closed_error(backend_->label()));
  auto core = backend_->core();
  if (!core || !core->on_main_thread()) {
    return tl::unexpected(std::string("The folder dialog can only be shown from the main thread"));
  }
  return backend_->pick_folder(initial_dir);
}

// --- Builder --------------------------------------------------------------------------------

Builder::Builder() : core_(std::make_shared<detail::AppCore>()) {}
Builder::~Builder() = default;
// Moving leaves the source with a null core_, which run() reports as already run.
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

void Builder::add_state(std::type_index type, std::string type_name, std::shared_ptr<void> state) {
  // emplace keeps the first entry for a type, and a second registration of the same type ends the
  // process.
  auto [it, inserted] =
      core_->states.emplace(type, detail::AppCore::StateEntry{type_name, std::move(state)});
  if (!inserted) fatal_error("state of type " + type_name + " is already managed");
}

// Each hook setter replaces any hook set before, so only the last one set is used.
Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_exit(ExitHook hook) {
  core_->exit_hook = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  core_->handler = std::move(handler);
  return *this;
}

AppHandle Builder::handle() const { return AppHandle(core_); }

Builder& Builder::runtime_options(RuntimeOptions options) {
  core_->runtime_options = options;
  return *this;
}

tl::expected<int, std::string> Builder::run(AppContext context) {
  // A non-null runtime marks a builder whose run has begun, and a null core_ marks one that was
  // moved from.
  if (!core_ || core_->runtime) {
    return tl::unexpected(std::string("This application builder has already run"));
  }
  if (context.windows.empty()) {
    return tl::unexpected(std::string("The application context names no window"));
  }
  // Context, runtime and token are all set before the backend starts, since the backend and setup
  // hook reach them through the shared core.
  core_->context = std::move(context);
  core_->runtime = std::make_unique<Runtime>(core_->runtime_options);
  core_->bridge_token = random_token();
  auto result = detail::run_backend(core_);
  // run_backend calls stop itself after its event loop, but returns early without doing so when
  // the display cannot be opened. This call covers that path.
  core_->stop();
  return result;
}

}  // namespace veltrane::shell
