#include "core/text/numbers.hpp"

#include <charconv>
#include <system_error>

namespace veltrane::text {

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
  // from_chars takes no sign and no blanks for an unsigned type and reports an overflow.
  const char* end = digits.data() + digits.size();
  std::uint64_t value = 0;
  auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace veltrane::text
