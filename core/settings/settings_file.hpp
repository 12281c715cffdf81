// The settings file: a pretty-printed JSON object with the 23 snake_case keys.
// Reading never fails (every problem gives a default); writing reports the system's error text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/installer/types.hpp"

namespace veltrane {

// Reads the own settings file, or the sibling application's when the own one cannot be read,
// and returns the normalised record; the defaults when neither gives a JSON object.
InstallerSettings read_settings_file();

// Writes the normalised record to the own settings file (never the sibling's). A non-empty
// archive password is stored protected for the current user, never in clear.
tl::expected<void, std::string> write_settings_file(const InstallerSettings& settings);

// Key readers: a string value as stored, else the default; a list from an array of strings or
// from one string (trimmed, empty when blank), else empty.
std::string read_string_key(const nlohmann::json& object, const std::string& key,
                            const std::string& fallback);
std::vector<std::string> read_string_list_key(const nlohmann::json& object, const std::string& key);

// The settings record as the file's JSON object, and its exact file bytes.
nlohmann::json settings_to_file_json(const InstallerSettings& settings);
std::string serialise_settings_file(const nlohmann::json& object);

// Parses file bytes into the normalised record (the reading rules without the file access).
InstallerSettings parse_settings_text(const std::string& text);

// The stored form of a protected password: this prefix, then the sealed bytes in Base64.
inline constexpr const char* kProtectedPasswordPrefix = "protected:v1:";

}  // namespace veltrane
