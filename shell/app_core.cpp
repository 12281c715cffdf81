/*
 * Routes messages between page windows and the application's command handling. A page message goes
 * through receive_message, which handles calls one at a time, checks the bridge token, id and
 * command name, and then either runs a "shell:" command after a permission check or passes it to
 * the application handler with a Reply that finds its window again through a weak pointer. Replies
 * and events queue on the WindowBackend, and flush turns them into scripts, with at most one
 * script evaluating at a time. Any thread can add tasks with post_main, and run_main_tasks runs
 * them after the waker fires. stop closes the task queue and the windows, then runs the exit hook.
 */
#include "shell/detail/app_core.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace veltrane::shell::detail {
namespace {

// What can still be read of a page message that does not parse as a whole: the top-level
// "token", "id" and "cmd" members that came before the fault (the bridge sends them first) and
// the reader's message. A later member of the same name replaces an earlier one, as in a full
// parse; a member that is an object or an array counts as an object.
class MessageHeadReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set only for the outermost value, at depth 0.
  bool object = false;  // the message is an object
  // Each stays null when its member is missing or comes after the fault.
  nlohmann::json token, id, cmd;
  std::string error;

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(v); }
  // Stored as an empty object, so it never passes the string or number tests on token and id.
  bool binary(binary_t&) override { return value(nlohmann::json::object()); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // Only keys of the top-level object are kept; the next value reported at depth 1 belongs to that
  // key.
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  // Returning false stops the parse; the reader's message is kept for the reply.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Values inside nested containers are skipped; an element of a top-level array arrives with an
  // empty key_ and so matches no name.
  bool value(nlohmann::json v) {
    if (depth_ != 1) return true;
    if (key_ == "token") token = std::move(v);
    if (key_ == "id") id = std::move(v);
    if (key_ == "cmd") cmd = std::move(v);
    return true;
  }
  // The container is first recorded as an empty object under the current key, so {"id":{"x":1}}
  // leaves id as an object, which then fails the id test.
  bool open(bool is_object) {
    if (depth_ == 0) object = is_object;
    value(nlohmann::json::object());
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

void WindowBackend::mark_closed() {
  closed_.store(true);
  outgoing_.close();
}

// A flush is scheduled only when push_event returns true.
void WindowBackend::send_event(std::string_view event, std::string payload_json) {
  if (outgoing_.push_event(event, std::move(payload_json))) schedule_flush();
}

void WindowBackend::send_reply(const nlohmann::json& id, bool ok, std::string payload_json) {
  if (outgoing_.push_reply(id, ok, std::move(payload_json))) schedule_flush();
}

// Does nothing once the core is gone; the task holds only a weak pointer, so a window destroyed
// before it runs is skipped.
void WindowBackend::schedule_flush() {
  auto core = core_.lock();
  if (!core) return;
  core->post_main([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

// evaluation_in_flight_ keeps this to one script at a time until the completion callback clears
// it; a batch holds at most kMaxBatchBytes, and the rest waits for the flush that the callback
// schedules.
void WindowBackend::flush() {
  if (evaluation_in_flight_ || closed()) return;
  std::optional<std::string> script = outgoing_.take_script(kMaxBatchBytes);
  if (!script) return;
  evaluation_in_flight_ = true;
  evaluate_script(std::move(*script), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->evaluation_in_flight_ = false;
    // The next batch goes in a later turn of the main loop, so input and drawing get their turn.
    self->schedule_flush();
  });
}

// Takes batches until none remain and drops them without evaluating them.
void WindowBackend::discard_pending() {
  while (outgoing_.take_script(kMaxBatchBytes)) {
  }
}

// Tasks posted before a waker existed raised no wake, so they are announced here.
void AppCore::start_main_queue(std::function<void()> waker) {
  std::lock_guard lock(main_mutex_);
  main_thread_ = std::this_thread::get_id();
  waker_ = std::move(waker);
  if (!main_tasks_.empty() && waker_) waker_();
}

// Wakes only when the queue goes from empty to non-empty, since one run_main_tasks drains the
// whole burst; after stop the task is refused and false returned.
bool AppCore::post_main(std::function<void()> fn) {
  std::unique_lock lock(main_mutex_);
  if (stopped_.load()) {
    lock.unlock();
    return false;  // `fn` goes away outside the lock
  }
  bool wake = main_tasks_.empty();
  main_tasks_.push_back(std::move(fn));
  if (wake && waker_) waker_();
  return true;
}

// Tasks run outside the lock, so a task can call post_main; that task lands in the emptied queue
// and raises a new wake. Each task is cleared as soon as it runs, which releases its captures.
void AppCore::run_main_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(main_mutex_);
    tasks.swap(main_tasks_);
  }
  for (auto& task : tasks) {
    task();
    task = nullptr;
  }
}

void AppCore::add_window(std::shared_ptr<WindowBackend> window) {
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(std::move(window));
}

void AppCore::remove_window(const std::string& label) {
  // Declared before the lock, so the last reference to the window goes away after windows_mutex_
  // is released.
  std::shared_ptr<WindowBackend> removed;
  std::lock_guard lock(windows_mutex_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& window) { return window->label() == label; });
  if (it == windows_.end()) return;
  removed = std::move(*it);
  windows_.erase(it);
  removed->mark_closed();
}

std::shared_ptr<WindowBackend> AppCore::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::size_t AppCore::window_count() const {
  std::lock_guard lock(windows_mutex_);
  return windows_.size();
}

// The list is copied under the lock and the sends happen without it. Every window but the last
// gets a copy of the text, and the last gets it moved; with three windows that is two copies and
// one move.
tl::expected<void, std::string> AppCore::emit_json_text(std::string_view event, std::string text) {
  if (stopped_.load()) return tl::unexpected(std::string("the application has ended"));
  std::vector<std::shared_ptr<WindowBackend>> targets;
  {
    std::lock_guard lock(windows_mutex_);
    targets = windows_;
  }
  if (targets.empty()) return tl::unexpected(std::string("the application has no window"));
  for (std::size_t i = 0; i + 1 < targets.size(); ++i) targets[i]->send_event(event, text);
  targets.back()->send_event(event, std::move(text));
  return {};
}

// dispatching_ makes a nested call only queue its message; the outer call then drains the queue in
// arrival order, including messages added during the drain, and drops those whose window has gone.
void AppCore::receive_message(std::string_view text, const std::shared_ptr<WindowBackend>& window) {
  // A command whose body waits in a nested main loop (a dialog) must not see the next call
  // start underneath it: calls are handled one at a time, in the order they came.
  if (dispatching_) {
    waiting_messages_.emplace_back(std::string(text), window);
    return;
  }
  dispatching_ = true;
  dispatch(text, window);
  while (!waiting_messages_.empty()) {
    auto [next, weak] = std::move(waiting_messages_.front());
    waiting_messages_.pop_front();
    if (auto sender = weak.lock()) dispatch(next, sender);
  }
  dispatching_ = false;
}

void AppCore::dispatch(std::string_view text, const std::shared_ptr<WindowBackend>& window) {
  // Text that does not parse still gets an answer if its head can be read. Otherwise, anything
  // without the right token or without a string or number id is ignored without a reply, because
  // there is nowhere to send one.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    answer_unreadable(text, *window);
    return;
  }
  if (!message.is_object()) return;
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || *token != bridge_token) return;
  auto id = message.find("id");
  auto command = message.find("cmd");
  if (id == message.end() || !(id->is_string() || id->is_number())) return;
  if (command == message.end() || !command->is_string()) {
    window->send_reply(*id, false, script_safe_json(nlohmann::json("A command name is required")));
    return;
  }
  std::string name = command->get<std::string>();
  nlohmann::json args = nlohmann::json::object();
  // A missing or null args becomes an empty object.
  if (auto found = message.find("args"); found != message.end() && !found->is_null()) {
    if (!found->is_object()) {
      window->send_reply(*id, false,
                         script_safe_json(nlohmann::json("The arguments of command " + name +
                                                         " must be an object")));
      return;
    }
    args = std::move(*found);
  }

  // run_shell_command returns two levels: an empty outer result means the shell lacks the command,
  // and the inner one holds its error or value.
  if (name.rfind("shell:", 0) == 0) {
    auto reject = [&](const std::string& error) {
      window->send_reply(*id, false, script_safe_json(nlohmann::json(error)));
    };
    if (auto allowed = context.permissions.check(name, window->label()); !allowed) {
      reject(allowed.error());
      return;
    }
    auto result = run_shell_command(name, args, *window, context);
    if (!result) {
      reject("Command " + name + " is granted but this shell does not provide it");
    } else if (!*result) {
      reject(result->error());
    } else {
      window->send_reply(*id, true, script_safe_json(**result));
    }
    return;
  }

  // The reply holds only a weak pointer and a copy of the id, so a reply that comes after the
  // window closes is dropped.
  std::weak_ptr<WindowBackend> sender = window;
  nlohmann::json reply_id = *id;
  Reply reply(name, [sender, reply_id](bool ok, std::string json_text) {
    if (auto target = sender.lock()) target->send_reply(reply_id, ok, std::move(json_text));
  });
  CommandCall call{name, std::move(args), window->label(), std::move(reply),
                   AppHandle(shared_from_this())};
  dispatch_app_command(call);
}

// The result of sax_parse is not used, and head keeps what came before the fault. For example,
// {"token":T,"id":7,"cmd":"x","args":{ is answered on id 7 with "The call of command x cannot be
// read: " and the reader's message.
void AppCore::answer_unreadable(std::string_view text, WindowBackend& window) {
  MessageHeadReader head;
  (void)nlohmann::json::sax_parse(text, &head);
  if (!head.object || !head.token.is_string() || head.token != bridge_token) return;
  if (!(head.id.is_string() || head.id.is_number())) return;
  std::string error = head.cmd.is_string() ? "The call of command " + head.cmd.get<std::string>() +
                                                 " cannot be read: "
                                           : std::string("The command call cannot be read: ");
  window.send_reply(head.id, false, script_safe_json(nlohmann::json(error + head.error)));
}

void AppCore::dispatch_app_command(CommandCall& call) {
  // name is copied for the same reason, so the rejections below still have both.
  Reply reply = call.reply;  // the call may be moved into a task by the handler
  std::string name = call.command;
  bool handled = false;
  try {
    // A missing handler or a false return is reported as "not found", and an exception becomes a
    // rejection.
    handled = handler && handler(call);
  } catch (const std::exception& e) {
    reply.reject("Command " + name + " failed: " + e.what());
    return;
  } catch (...) {
    reply.reject("Command " + name + " failed");
    return;
  }
  if (!handled) reply.reject("Command " + name + " not found");
}

// The stop flag is set and the waker cleared under main_mutex_, so every later post_main refuses.
// Dropped tasks are destroyed outside the lock. std::exchange takes the exit hook once, so a
// second stop finds none, and the hook runs within the runtime's shutdown when a runtime exists.
void AppCore::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(main_mutex_);
    stopped_.store(true);
    waker_ = nullptr;
    dropped.swap(main_tasks_);
  }
  dropped.clear();
  std::vector<std::shared_ptr<WindowBackend>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  for (auto& window : windows) window->mark_closed();
  ExitHook hook = std::exchange(exit_hook, nullptr);
  auto tell_jobs = [&] {
    if (!hook) return;
    AppHandle app(shared_from_this());
    try {
      hook(app);
    } catch (...) {
      // The application ends either way; the runtime must still be shut down.
    }
  };
  if (runtime)
    runtime->shutdown(tell_jobs);
  else
    tell_jobs();
}

}  // namespace veltrane::shell::detail
