// Sets environment variables for one test and restores the earlier values afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // Unsets every proxy variable the HTTP client reads (both letter cases), so requests to the
  // tests' loopback servers go straight there.
  void unset_proxies();

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace veltrane::testing
