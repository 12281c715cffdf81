// The texts the zip reader fails with. Their forms reach the user inside the extractor's
// messages, so callers may rely on the prefixes below.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::zip {

inline constexpr const char* kWrongPassword = "The password provided is incorrect";
inline constexpr const char* kEntryNotFound = "specified file not found in archive";
inline constexpr const char* kPasswordRequired = "Password required to decrypt file";
inline constexpr const char* kNoEndOfCentralDirectory = "Could not find EOCD";

// "i/o error: {error}" for a file-system error inside the reader.
std::string io_error(std::string_view error);
// "i/o error: {system text}" for an errno value.
std::string io_error_from_errno(int error_number);
// "invalid Zip archive: {detail}" for data that is not a valid zip archive or entry.
std::string invalid_archive(std::string_view detail);
// "unsupported Zip archive: {detail}" for a feature the reader lacks, a missing password included.
std::string unsupported_archive(std::string_view detail);

// The reader's text for a libzip error code and its system error number.
std::string libzip_error_text(int zip_error_code, int system_error);

}  // namespace veltrane::zip
