/*
 * Checks that parse_decimal accepts only a non-empty run of ASCII digits and returns it as a
 * 64-bit unsigned value, or nothing on overflow or on any other character.
 */
#include "core/text/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane::text {
namespace {

TEST(ParseDecimal, TakesDigitsOnlyAndRefusesAnOverflow) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // Leading zeros never count toward overflow, so 23 digits can still be small, while one past
  // UINT64_MAX fails. The last case gives an explicit length so the embedded NUL is kept, since a
  // plain literal would end there.
  const Case cases[] = {
      {"0", 0},
      {"5242880", 5242880},
      {"007", 7},
      {"00000000000000000000042", 42},  // longer than any 64-bit value, but small
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+12", std::nullopt},
      {"-1", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1\x80", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {std::string_view("1\0"
                        "2",
                        3),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace veltrane::text
