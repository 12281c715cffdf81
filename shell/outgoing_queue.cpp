/*
 * Holds JSON messages bound for a page and turns them into batched script calls. Events are queued
 * as `[1,name,payload]` and replies as `[0,id,ok,payload]`. A flag under the same mutex makes sure
 * only one push per batch tells its caller to schedule a flush. That flush then calls
 * `take_script` until it returns nothing, which clears the flag again. `close` refuses later
 * pushes and drops what is still queued.
 */
#include "shell/detail/outgoing_queue.hpp"

namespace veltrane::shell::detail {
namespace {

// JSON allows U+2028 and U+2029 unescaped; old script parsers did not. Both can only occur
// inside strings of valid JSON, so escaping them in place keeps the value.
void escape_line_separators(std::string& text) {
  // E2 80 A8 and E2 80 A9 are the UTF-8 bytes of U+2028 and U+2029. Each replacement grows the
  // text by three bytes, so the search resumes after the six inserted characters.
  std::size_t at = 0;
  while ((at = text.find("\xE2\x80", at)) != std::string::npos) {
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      text.replace(at, 3, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      at += 6;
    } else {
      at += 2;
    }
  }
}

}  // namespace

std::string script_safe_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string script_safe_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// Payload text from callers is embedded verbatim, so it must parse as JSON and have its separators
// escaped.
tl::expected<std::string, std::string> checked_json_text(std::string text) {
  if (!nlohmann::json::accept(text)) return tl::unexpected(std::string("not valid JSON text"));
  escape_line_separators(text);
  return text;
}

bool OutgoingQueue::push(std::string item) {
  std::lock_guard lock(mutex_);
  // After close, items are discarded and no flush is requested.
  if (closed_) return false;
  items_.push_back(std::move(item));
  // True only for the push that moved the flag from unset to set; while a flush is pending, later
  // items just join the queue.
  if (flush_scheduled_) return false;
  flush_scheduled_ = true;
  return true;
}

bool OutgoingQueue::push_event(std::string_view event, std::string payload_json) {
  std::string item = "[1,";
  item += script_safe_json(nlohmann::json(std::string(event)));
  item += ',';
  item += payload_json;
  item += ']';
  return push(std::move(item));
}

bool OutgoingQueue::push_reply(const nlohmann::json& id, bool ok, std::string payload_json) {
  std::string item = "[0,";
  item += script_safe_json(id);
  item += ok ? ",true," : ",false,";
  item += payload_json;
  item += ']';
  return push(std::move(item));
}

std::optional<std::string> OutgoingQueue::take_script(std::size_t max_bytes) {
  // The call does nothing if the page has not installed the bridge object yet.
  static constexpr std::string_view kHead = "window.__VELTRANE__&&window.__VELTRANE__.__receive([";
  static constexpr std::string_view kTail = "]);";
  std::lock_guard lock(mutex_);
  // An empty queue ends the flush and clears the flag, so the next push schedules a new one.
  if (items_.empty()) {
    flush_scheduled_ = false;
    return std::nullopt;
  }
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (const std::string& item : items_) {
    // Each item counts one extra byte for its comma, and the first item is always taken even when
    // it alone exceeds `max_bytes`. Example: with a limit of 10 and three 4-byte items, two are
    // taken (10 bytes) and the third waits.
    if (count > 0 && bytes + item.size() + 1 > max_bytes) break;
    bytes += item.size() + 1;
    ++count;
  }
  std::string script;
  script.reserve(kHead.size() + bytes + kTail.size());
  script += kHead;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) script += ',';
    script += items_.front();
    items_.pop_front();
  }
  script += kTail;
  return script;
}

void OutgoingQueue::close() {
  // Declared before the lock so the dropped items are destroyed after the mutex is released.
  std::deque<std::string> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(items_);
}

std::size_t OutgoingQueue::pending() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace veltrane::shell::detail
