// The public root certificates the HTTP client trusts, compiled into the program.
#pragma once

#include <string_view>

namespace veltrane::net {

// The whole bundle as PEM text.
std::string_view builtin_root_certificates();

}  // namespace veltrane::net
