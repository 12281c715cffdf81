/*
 * Implements ownership transfer and closing for UniqueFd, plus the retrying write loops; write_all
 * and write_all_at differ only in the single-write call they pass to write_fully.
 */
#include "core/platform/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace veltrane::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-move check keeps reset from closing the very descriptor the object would then take.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // The member is cleared before close runs, so the object is empty even when close fails, and a
  // second close returns 0.
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

namespace {

// The loop both writers share: `write_some(data, size)` is one write(2) or pwrite(2) call.
template <typename WriteSome>
int write_fully(const void* data, std::size_t size, WriteSome&& write_some) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write_some(bytes, size);
    if (n < 0) {
      // An interrupted write is retried; any other errno is returned as read right after the
      // failing call.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing for a nonzero size would otherwise loop forever, so it is
    // reported as EIO.
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int write_all(int fd, const void* data, std::size_t size) {
  return write_fully(data, size,
                     [fd](const char* bytes, std::size_t n) { return ::write(fd, bytes, n); });
}

int write_all_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return write_fully(data, size, [fd, &offset](const char* bytes, std::size_t n) -> ssize_t {
    // An offset beyond off_t's maximum cannot be passed to pwrite, so it is reported as EFBIG
    // through errno, which write_fully then returns.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      errno = EFBIG;
      return -1;
    }
    ssize_t written = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
    // The offset advances by what was written, so a short write resumes in the right place: 100
    // bytes from 0 with 60 written continue at offset 60.
    if (written > 0) offset += static_cast<std::uint64_t>(written);
    return written;
  });
}

}  // namespace veltrane::platform
