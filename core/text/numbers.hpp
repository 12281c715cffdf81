// Reading numbers written in text (header values, sizes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane::text {

// The value of `digits` when it is one or more ASCII digits and nothing else (no sign, no
// blanks) and fits 64 bits; nothing otherwise. Leading zeros are allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view digits);

}  // namespace veltrane::text
