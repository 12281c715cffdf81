// The queue of messages from C++ to the page (command replies and events), shared by every thread
// and drained on the main thread into one script evaluation per batch.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::shell::detail {

// JSON text of a value, safe to place in a script: ASCII only, invalid UTF-8 replaced.
std::string script_safe_json(const nlohmann::json& value);
std::string script_safe_json(const nlohmann::ordered_json& value);
// Checks that `text` is one JSON value and makes it safe to place in a script.
tl::expected<std::string, std::string> checked_json_text(std::string text);

class OutgoingQueue {
 public:
  // Each push answers true when the caller must schedule a flush on the main thread (no flush is
  // under way). Thread-safe. Ignored once closed.
  bool push_event(std::string_view event, std::string payload_json);
  bool push_reply(const nlohmann::json& id, bool ok, std::string payload_json);

  // Main thread: the script that delivers the next batch, in push order, of at most about
  // `max_bytes` (a single larger message goes alone), or none when the queue is empty, which
  // also ends the flush under way.
  std::optional<std::string> take_script(std::size_t max_bytes);

  void close();
  std::size_t pending() const;

 private:
  bool push(std::string item);

  mutable std::mutex mutex_;
  std::deque<std::string> items_;
  bool flush_scheduled_ = false;
  bool closed_ = false;
};

}  // namespace veltrane::shell::detail
