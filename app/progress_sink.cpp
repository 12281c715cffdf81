/*
 * Serializes each progress payload and emits it to the page under the event's name, ignoring the
 * delivery result.
 */
#include "app/progress_sink.hpp"

#include "core/installer/runner/progress.hpp"

namespace veltrane::app {

void AppHandleProgressSink::emit(const std::string& event, const ProgressPayload& payload) {
  (void)app_.emit_serialized(event, serialize_progress_payload(payload));
}

}  // namespace veltrane::app
