/*
 * Builds every error text of the zip reader from four prefixed forms and maps libzip error codes
 * onto them. Known codes get fixed texts; others fall back to libzip's own message, under the i/o
 * prefix for system-type errors and the invalid-archive prefix otherwise.
 */
#include "core/zip/zip_errors.hpp"

#include <zip.h>

#include <system_error>

#include "core/platform/filesystem.hpp"

namespace veltrane::zip {

std::string io_error(std::string_view error) { return "i/o error: " + std::string(error); }

std::string io_error_from_errno(int error_number) {
  // The generic category makes the number read as a POSIX errno value.
  return io_error(platform::error_text(std::error_code(error_number, std::generic_category())));
}

std::string invalid_archive(std::string_view detail) {
  return "invalid Zip archive: " + std::string(detail);
}

std::string unsupported_archive(std::string_view detail) {
  return "unsupported Zip archive: " + std::string(detail);
}

std::string libzip_error_text(int code, int system_error) {
  switch (code) {
    case ZIP_ER_NOPASSWD:
      return unsupported_archive(kPasswordRequired);
    case ZIP_ER_WRONGPASSWD:
      // The one text without a prefix, returned as the constant itself.
      return kWrongPassword;
    case ZIP_ER_NOZIP:
      return invalid_archive(kNoEndOfCentralDirectory);
    case ZIP_ER_INVAL:
    case ZIP_ER_NOENT:
    case ZIP_ER_DELETED:
      return kEntryNotFound;
    case ZIP_ER_MULTIDISK:
      return unsupported_archive("Multi-disk zip archives not supported");
    case ZIP_ER_COMPNOTSUPP:
      return unsupported_archive("Compression method not supported");
    case ZIP_ER_ENCRNOTSUPP:
      return unsupported_archive("Encryption method not supported");
    case ZIP_ER_OPNOTSUPP:
      return unsupported_archive("Operation not supported");
    case ZIP_ER_CRC:
      return invalid_archive("CRC error");
    case ZIP_ER_EOF:
      return invalid_archive("Premature end of file");
    case ZIP_ER_INCONS:
      return invalid_archive("Zip archive inconsistent");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return invalid_archive("Compressed data invalid");
    case ZIP_ER_MEMORY:
      return io_error_from_errno(ENOMEM);
    default:
      break;
  }
  // Fallback for unlisted codes: a system-type error such as ZIP_ER_READ with errno value 5
  // becomes io_error_from_errno(5), and with errno 0 libzip's own text under the i/o prefix.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  bool system = zip_error_system_type(&error) == ZIP_ET_SYS;
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (system) return system_error != 0 ? io_error_from_errno(system_error) : io_error(text);
  return invalid_archive(text);
}

}  // namespace veltrane::zip
