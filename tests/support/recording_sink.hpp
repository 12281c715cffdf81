// A progress sink that keeps every event, for checking event sequences in tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/installer/runner/operation_context.hpp"

namespace veltrane::testing {

class RecordingSink : public ProgressSink {
 public:
  void emit(const std::string& event, const ProgressPayload& payload) override {
    std::lock_guard lock(mutex_);
    names_.push_back(event);
    events_.push_back(payload);
  }
  std::vector<ProgressPayload> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> event_names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  // The events of one kind ("step", "progress", "log", "done").
  std::vector<ProgressPayload> of_kind(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<ProgressPayload> out;
    for (const auto& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<ProgressPayload> events_;
};

}  // namespace veltrane::testing
