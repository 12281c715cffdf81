// Unicode text helpers shared by the configuration readers and the engine.
// All functions take and return UTF-8; none of them throws.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::text {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, as a lossy conversion does.
std::string to_utf8_lossy(std::string_view bytes);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t cp);

// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// True when `s` is empty after trimming.
bool is_blank(std::string_view s);

// Full Unicode lower-casing, with the final form of sigma at the end of a word (ill-formed
// bytes are passed through unchanged).
std::string to_lower(std::string_view s);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);

// Case-insensitive comparison of ASCII letters; other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

}  // namespace veltrane::text
