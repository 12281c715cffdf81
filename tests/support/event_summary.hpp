// Progress events reduced to what a step decides (kind, step, message, percents), for comparing
// whole event sequences in tests.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/recording_sink.hpp"

namespace veltrane::testing {

struct Ev {
  std::string kind;
  int step;
  std::string message;
  std::optional<int> percent;  // stepProgress; nullopt for null
  int overall;
  bool operator==(const Ev&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
  os << "{" << e.kind << ", " << e.step << ", \"" << e.message << "\", ";
  if (e.percent)
    os << *e.percent;
  else
    os << "null";
  return os << ", " << e.overall << "}";
}

inline std::vector<Ev> summarise(const std::vector<ProgressPayload>& events) {
  std::vector<Ev> out;
  for (const auto& e : events)
    out.push_back({e.kind, e.stepIndex, e.statusMessage,
                   e.stepProgress ? std::optional<int>(*e.stepProgress) : std::nullopt,
                   e.overallProgress.value_or(-1)});
  return out;
}

// The messages of the "log" events, in order.
inline std::vector<std::string> logs(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.of_kind("log")) out.push_back(e.statusMessage);
  return out;
}

}  // namespace veltrane::testing
