// File descriptors: the one owner type and the write loops every module uses for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::platform {

// An owned file descriptor, closed when it goes. Not thread-safe: one owner at a time.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the descriptor, if any, ignoring the error of close.
  void reset();
  // Closes now and returns 0 or the errno of close itself, where a delayed write error (a full
  // disk on a network volume, say) may surface. Empty afterwards either way.
  int close();

 private:
  int fd_ = -1;
};

// Writes all `size` bytes at the file position, again after a short write or EINTR. Returns 0 or
// the errno of the failing write (EIO for a write that took nothing). Blocking.
[[nodiscard]] int write_all(int fd, const void* data, std::size_t size);

// The same with positional writes from `offset` on; the file position stays where it was.
[[nodiscard]] int write_all_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace veltrane::platform
