// The engine's progress sink over the shell's application handle: every event goes to the page.
#pragma once

#include <string>

#include "core/installer/runner/operation_context.hpp"
#include "shell/shell.hpp"

namespace veltrane::app {

// Thread-safe (the handle is); a failure to deliver is dropped, as bookkeeping never fails a run.
class AppHandleProgressSink : public ProgressSink {
 public:
  explicit AppHandleProgressSink(shell::AppHandle app) : app_(std::move(app)) {}
  void emit(const std::string& event, const ProgressPayload& payload) override;

 private:
  shell::AppHandle app_;
};

}  // namespace veltrane::app
