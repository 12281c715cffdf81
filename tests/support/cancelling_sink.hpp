// A recording sink that sets the operation's cancel flag when a chosen event arrives, for
// testing what a step does when the user cancels in the middle of it.
#pragma once

#include <string>
#include <utility>

#include "support/recording_sink.hpp"

namespace veltrane::testing {

class CancellingSink : public RecordingSink {
 public:
  // Sets `flag` at the first event whose message begins with `prefix` (and whose kind is `kind`,
  // unless that is empty).
  CancellingSink(CancelFlag flag, std::string prefix, std::string kind = {})
      : flag_(std::move(flag)), prefix_(std::move(prefix)), kind_(std::move(kind)) {}

  void emit(const std::string& event, const ProgressPayload& payload) override {
    RecordingSink::emit(event, payload);
    if (payload.statusMessage.starts_with(prefix_) && (kind_.empty() || payload.kind == kind_))
      flag_->store(true);
  }

 private:
  CancelFlag flag_;
  std::string prefix_, kind_;
};

}  // namespace veltrane::testing
