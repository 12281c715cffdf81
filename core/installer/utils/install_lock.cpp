/*
 * Takes and releases the per-folder lock file. Creating it with O_EXCL makes taking the lock
 * atomic across processes, so a second caller gets AlreadyHeld instead of an error. The file's
 * only content is the time it was taken.
 */
#include "core/installer/utils/install_lock.hpp"

#include <fcntl.h>

#include <cerrno>

#include "core/installer/utils/time_text.hpp"
#include "core/platform/file_descriptor.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane {
namespace fs = std::filesystem;

tl::expected<LockResult, std::string> acquire_install_lock(const fs::path& folder) {
  if (auto made = platform::create_dirs(folder); !made) return tl::unexpected(made.error());
  fs::path lock = folder / kInstallLockFile;
  platform::UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) {
    // EEXIST means another run holds the lock, which is reported as a result rather than a
    // failure.
    if (errno == EEXIST) return LockResult::AlreadyHeld;
    return tl::unexpected(platform::error_text(std::error_code(errno, std::generic_category())));
  }
  std::string stamp = compact_timestamp();
  int err = platform::write_all(fd.get(), stamp.data(), stamp.size());
  // The write error wins, and a close error is reported only when the write succeeded.
  if (int close_err = fd.close(); err == 0) err = close_err;
  if (err != 0) {
    // A lock we could not finish writing would block every later run: take it away again.
    std::error_code ignored;
    fs::remove(lock, ignored);
    return tl::unexpected(platform::error_text(std::error_code(err, std::generic_category())));
  }
  return LockResult::Taken;
}

void release_install_lock(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kInstallLockFile, ec);
}

}  // namespace veltrane
