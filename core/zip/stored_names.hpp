// Internal: the entry names exactly as the central directory stores them. libzip hands a name
// over with each NUL in it turned into a space, so the reader reads the stored bytes itself
// where that matters.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/zip/archive_file.hpp"

namespace veltrane::zip::detail {

// One central-directory record's name.
struct StoredName {
  std::string bytes;          // as stored
  bool unicode_path = false;  // the record has an Info-ZIP Unicode Path field (0x7075)
};

// The names of the central directory that `matches` accepts, in record order. Every end record
// in the archive's tail is tried in the order libzip tries them (the first from the front of
// the last 64 KiB, the ZIP64 end record where a locator precedes it); nothing when no directory
// could be read or none was accepted.
std::optional<std::vector<StoredName>> read_stored_names(
    const ArchiveFile& file, const std::function<bool(const std::vector<StoredName>&)>& matches);

// What libzip gives for a stored name: each NUL read as a space.
std::string as_libzip_reads(const std::string& stored);

// Puts the NULs of `stored` back into `decoded`, libzip's UTF-8 text for it: the stored bytes
// themselves (ASCII, or a name marked UTF-8) or one code page 437 character per stored byte.
std::string with_stored_nuls(const std::string& decoded, const std::string& stored);

}  // namespace veltrane::zip::detail
