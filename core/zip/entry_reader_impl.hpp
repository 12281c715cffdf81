// Internal: what the handles of one archive share, and how a handle opens an entry's reader.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/zip/winzip_aes.hpp"
#include "core/zip/zip_archive.hpp"

namespace veltrane::zip {

struct ZipArchive::Shared {
  std::shared_ptr<const ArchiveFile> file;
  std::vector<EntryInfo> entries;
  AesKeyCache keys;
};

}  // namespace veltrane::zip

namespace veltrane::zip::detail {

// Held while libzip converts entry times to or from local time (reading a central directory,
// checking a traditional-encryption password).
std::mutex& time_conversion_mutex();

// Opens entry `index` of `handle` for reading; `password` is null for an open without one.
tl::expected<std::unique_ptr<EntryReader::Impl>, std::string> open_entry_reader(
    ::zip* handle, std::size_t index, const EntryInfo& info, const std::string* password,
    AesKeyCache& keys);

}  // namespace veltrane::zip::detail
