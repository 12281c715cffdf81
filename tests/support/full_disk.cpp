/*
 * Makes a directory act as a full disk for tests. The constructor mounts a tmpfs of the given size
 * over it inside a private mount namespace; if that mount fails, engage lowers the process's file
 * size limit instead. failure_text gives the errno text a write fails with in either mode.
 */
#include "support/full_disk.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace veltrane::testing {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A private copy of the mount table for this process, once; mounts made afterwards are not seen
// outside it and end with the process.
bool private_mount_namespace(std::string& why_not) {
  // Static, so the namespace is made once per process and later calls reuse the outcome.
  static const std::string failure = [] {
    if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + errno_text(errno);
    // Marks every mount private so later mounts do not spread back to the parent namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "making mounts private: " + errno_text(errno);
    return std::string();
  }();
  why_not = failure;
  return failure.empty();
}

}  // namespace

FullDisk::FullDisk(const std::filesystem::path& dir, std::size_t room) : dir_(dir), room_(room) {
  std::string why_no_namespace;
  bool own_namespace = private_mount_namespace(why_no_namespace);
  std::string options = "size=" + std::to_string(room) + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
    return;
  }
  why_not_ = "mounting a tmpfs: " + errno_text(errno);
  // The namespace reason is added only when that step failed too.
  if (!own_namespace) why_not_ += " (" + why_no_namespace + ")";
}

FullDisk::~FullDisk() {
  release();
  // MNT_DETACH unmounts lazily even if files inside are still open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

void FullDisk::engage() {
  // Does nothing when the tmpfs works or a limit is already set, so release restores only once.
  if (mounted_ || limited_) return;
  if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
  // SIGXFSZ is ignored so a write past the limit fails with EFBIG instead of ending the process.
  saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_;
  // Only the soft limit is lowered; the hard limit stays, so setrlimit can restore the saved soft
  // limit.
  small.rlim_cur = room_;
  limited_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

void FullDisk::release() {
  if (!limited_) return;
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::signal(SIGXFSZ, saved_handler_);
  limited_ = false;
}

// ENOSPC in tmpfs mode, EFBIG in file size limit mode.
std::string FullDisk::failure_text() const { return errno_text(mounted_ ? ENOSPC : EFBIG); }

}  // namespace veltrane::testing
