// The shell's inner state behind Builder, AppHandle and Window, shared by the backend. Not part of
// the public interface; tests include it to drive the shell without a window.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/detail/outgoing_queue.hpp"
#include "shell/shell.hpp"

namespace veltrane::shell::detail {

// The most script text one evaluation carries; more waits for the next one.
inline constexpr std::size_t kMaxBatchBytes = 64 << 10;

// One window as the backend implements it. The virtual requests run on the main thread only;
// the public Window moves calls from other threads there.
class WindowBackend : public std::enable_shared_from_this<WindowBackend> {
 public:
  WindowBackend(std::string label, std::weak_ptr<AppCore> core)
      : label_(std::move(label)), core_(std::move(core)) {}
  virtual ~WindowBackend() = default;

  const std::string& label() const { return label_; }
  bool closed() const { return closed_.load(); }
  void mark_closed();
  std::shared_ptr<AppCore> core() const { return core_.lock(); }

  virtual tl::expected<void, std::string> set_size(LogicalSize size) = 0;
  virtual tl::expected<void, std::string> maximize() = 0;
  virtual tl::expected<void, std::string> set_always_on_top(bool on_top) = 0;
  virtual tl::expected<std::optional<Monitor>, std::string> current_monitor() = 0;
  virtual tl::expected<double, std::string> scale_factor() = 0;
  virtual tl::expected<bool, std::string> is_maximized() = 0;
  virtual tl::expected<void, std::string> minimize() = 0;
  virtual tl::expected<void, std::string> toggle_maximize() = 0;
  virtual tl::expected<void, std::string> start_dragging() = 0;
  virtual tl::expected<void, std::string> close() = 0;
  virtual tl::expected<std::optional<std::string>, std::string> pick_folder(
      const std::optional<std::string>& initial_dir) = 0;

  // Queues a message for this window's page (any thread) and arranges its delivery.
  void send_event(std::string_view event, std::string payload_json);
  void send_reply(const nlohmann::json& id, bool ok, std::string payload_json);
  // Main thread: delivers the next batch unless one is still being evaluated.
  void flush();
  // The page has been replaced: nothing queued for the old one is delivered.
  void discard_pending();
  std::size_t pending_messages() const { return outgoing_.pending(); }

 protected:
  // Main thread: evaluates `script` in the page and calls `done` on the main thread once the
  // evaluation has ended (also when it failed).
  virtual void evaluate_script(std::string script, std::function<void()> done) = 0;

 private:
  void schedule_flush();

  std::string label_;
  std::weak_ptr<AppCore> core_;
  std::atomic<bool> closed_{false};
  OutgoingQueue outgoing_;
  bool evaluation_in_flight_ = false;  // main thread
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  struct StateEntry {
    std::string type_name;
    std::shared_ptr<void> value;
  };

  // Filled by the Builder before run.
  std::unordered_map<std::type_index, StateEntry> states;
  CommandHandler handler;
  SetupHook setup;
  ExitHook exit_hook;  // taken by the first stop()
  RuntimeOptions runtime_options;
  AppContext context;
  std::unique_ptr<Runtime> runtime;
  std::string bridge_token;  // every page message must carry it

  // Main-thread task queue. `waker` is called (from any thread) when the queue becomes
  // non-empty; the backend then calls run_main_tasks on the main thread.
  void start_main_queue(std::function<void()> waker);
  bool post_main(std::function<void()> fn);
  void run_main_tasks();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  void add_window(std::shared_ptr<WindowBackend> window);
  void remove_window(const std::string& label);
  std::shared_ptr<WindowBackend> find_window(std::string_view label) const;
  std::size_t window_count() const;

  // Sends an event (JSON text already checked) to every window's page.
  tl::expected<void, std::string> emit_json_text(std::string_view event, std::string text);

  // Main thread: one message posted by the page of `window`.
  void receive_message(std::string_view text, const std::shared_ptr<WindowBackend>& window);

  // Main thread, after the event loop: drops queued work, runs the exit hook once the runtime
  // takes no more work, and ends the runtime, waiting for its running jobs.
  void stop();
  bool stopped() const { return stopped_.load(); }

 private:
  void dispatch(std::string_view text, const std::shared_ptr<WindowBackend>& window);
  void dispatch_app_command(CommandCall& call);
  // A message that does not parse: answered with the reader's error when its token checks out
  // and its id can still be read, else dropped.
  void answer_unreadable(std::string_view text, WindowBackend& window);

  std::thread::id main_thread_ = std::this_thread::get_id();
  std::atomic<bool> stopped_{false};

  mutable std::mutex main_mutex_;
  std::deque<std::function<void()>> main_tasks_;
  std::function<void()> waker_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowBackend>> windows_;

  bool dispatching_ = false;  // main thread
  std::deque<std::pair<std::string, std::weak_ptr<WindowBackend>>> waiting_messages_;
};

// The shell's own commands ("shell:<group>|<command>") that this shell serves. Main thread.
// Gives none when the command is not served here.
std::optional<tl::expected<nlohmann::json, std::string>> run_shell_command(
    std::string_view command, const nlohmann::json& args, WindowBackend& window,
    const AppContext& context);

// Runs the application with the platform's backend (shell/gtk/): creates the windows, runs the
// setup hook and the event loop. Main thread.
tl::expected<int, std::string> run_backend(const std::shared_ptr<AppCore>& core);

}  // namespace veltrane::shell::detail
