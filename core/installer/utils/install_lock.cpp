#include "core/installer/utils/install_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/installer/utils/time_text.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane {
namespace fs = std::filesystem;

tl::expected<LockResult, std::string> acquire_install_lock(const fs::path& folder) {
  if (auto made = platform::create_dirs(folder); !made) return tl::unexpected(made.error());
  fs::path lock = folder / kInstallLockFile;
  int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return LockResult::AlreadyHeld;
    return tl::unexpected(platform::error_text(std::error_code(errno, std::generic_category())));
  }
  std::string stamp = compact_timestamp();
  bool written = ::write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
  int write_errno = errno;
  bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    // A lock we could not finish writing would block every later run: take it away again.
    std::error_code ignored;
    fs::remove(lock, ignored);
    int err = !written ? (write_errno != 0 ? write_errno : EIO) : errno;
    return tl::unexpected(platform::error_text(std::error_code(err, std::generic_category())));
  }
  return LockResult::Taken;
}

void release_install_lock(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kInstallLockFile, ec);
}

}  // namespace veltrane
