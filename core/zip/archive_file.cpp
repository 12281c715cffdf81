/*
 * Opens an archive read-only and serves reads at given offsets from its one descriptor. open
 * rejects folders and takes the size from fstat once, and read_at repeats pread until the buffer
 * is full or the file ends.
 */
#include "core/zip/archive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/platform/filesystem.hpp"

namespace veltrane::zip {
namespace {

std::string system_text(int error_number) {
  return platform::error_text(std::error_code(error_number, std::generic_category()));
}

}  // namespace

tl::expected<std::shared_ptr<const ArchiveFile>, std::string> ArchiveFile::open(
    const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return tl::unexpected(system_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::unexpected(system_text(errno));
  // A folder opens read-only without error, so it is turned away here.
  if (S_ISDIR(st.st_mode)) return tl::unexpected(system_text(EISDIR));
  return std::shared_ptr<const ArchiveFile>(
      new ArchiveFile(std::move(fd), static_cast<std::uint64_t>(st.st_size)));
}

tl::expected<std::size_t, int> ArchiveFile::read_at(std::uint64_t offset, void* out,
                                                    std::size_t length) const {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_.get(), bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(errno);
    }
    // End of file: the short count is the result. For example, asking for 100 bytes at offset 950
    // of a 1000-byte file gives 50.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace veltrane::zip
