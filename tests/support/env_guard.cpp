/*
 * The first time the guard touches a variable it records its earlier value, then sets or unsets
 * it; the destructor puts each recorded variable back.
 */
#include "support/env_guard.hpp"

#include <stdlib.h>

#include <algorithm>

namespace veltrane::testing {

void EnvGuard::remember(const std::string& name) {
  // Only the first value is kept, so repeated sets still restore what was there before the guard.
  if (std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; }))
    return;
  const char* old = ::getenv(name.c_str());
  // nullopt records that the variable was absent, so the destructor unsets it instead of setting
  // it empty.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void EnvGuard::unset_proxies() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unset(name);
}

EnvGuard::~EnvGuard() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

}  // namespace veltrane::testing
