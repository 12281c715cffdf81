// An archive file opened for reading, shared by every handle that reads the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "core/platform/file_descriptor.hpp"

namespace veltrane::zip {

// Reads are positioned, so handles on different threads read the one open file independently.
// The file is closed when its last owner lets go of it.
class ArchiveFile {
 public:
  // Opens the file for reading; the error is the system's text.
  static tl::expected<std::shared_ptr<const ArchiveFile>, std::string> open(
      const std::filesystem::path& path);

  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  std::uint64_t size() const { return size_; }

  // Reads up to `length` bytes at `offset`, fewer only where the file ends; the error is errno.
  tl::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t length) const;

 private:
  ArchiveFile(platform::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  platform::UniqueFd fd_;
  std::uint64_t size_;
};

}  // namespace veltrane::zip
