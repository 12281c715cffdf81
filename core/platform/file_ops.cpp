#include "core/platform/file_ops.hpp"

#include <atomic>
#include <cerrno>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/platform/file_descriptor.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane::platform {
namespace {

tl::unexpected<std::string> os_error(int err) {
  return tl::unexpected(error_text(std::error_code(err, std::generic_category())));
}

// A name beside `target` that no other copy in this or another process uses at the same time.
fs::path temporary_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
  fs::path name = "." + target.filename().native() + ".veltrane-copy-" + std::to_string(pid) + "-" +
                  std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

}  // namespace

#ifdef _WIN32

tl::expected<void, std::string> copy_regular_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec))
    return tl::unexpected(ec ? error_text(ec) : std::string("not a regular file"));
  fs::path tmp = temporary_sibling(target);
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return tl::unexpected(error_text(ec));
  }
  return {};
}

tl::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  // The temp folder is the user's own on this platform.
  return create_dirs(dir);
}

#else

namespace {

// Copies everything from `in` to `out`; 0 or the errno of the first failure. The kernel copies
// the bytes itself where it can (copy_file_range); otherwise a plain read and write loop runs.
int copy_bytes(int in, int out, off_t expected_size) {
  constexpr size_t kKernelChunk = size_t{1} << 30;
  // A size of 0 is also what pseudo-files report; those are read the plain way.
  bool kernel_copy = expected_size > 0;
  off_t copied = 0;
  while (kernel_copy) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
    if (n > 0) {
      copied += n;
      // The size the file had when opened is what is copied; no extra call to find the end.
      if (copied >= expected_size) return 0;
      continue;
    }
    if (n == 0) {
      // Some file systems report 0 for files whose size they do not know up front.
      if (copied == 0) break;
      return 0;
    }
    if (errno == EINTR) continue;
    bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EINVAL || errno == EPERM || errno == ETXTBSY;
    if (copied == 0 && unsupported) break;
    return errno;
  }
  static constexpr size_t kBufferSize = 256 * 1024;
  static thread_local char buffer[kBufferSize];
  for (;;) {
    ssize_t n = ::read(in, buffer, kBufferSize);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int err = write_all(out, buffer, static_cast<size_t>(n)); err != 0) return err;
  }
}

// Creates `path` as a new file and fills it from `in`; on any failure the new file is removed.
int write_new_file(int in, const fs::path& path, mode_t mode, off_t size) {
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
  if (!out) return errno;
  int err = copy_bytes(in, out.get(), size);
  int close_err = out.close();
  if (err == 0) err = close_err;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

}  // namespace

tl::expected<void, std::string> copy_regular_file(const fs::path& source, const fs::path& target) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below, and regular files
  // read the same with or without it.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return os_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::string("not a regular file"));
  mode_t mode = st.st_mode & 0777;

  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0 && errno == ENOENT) {
    // Nothing to replace: write in place.
    int err = write_new_file(in.get(), target, mode, st.st_size);
    if (err == 0) return {};
    if (err != EEXIST) return os_error(err);
    // Someone created the target meanwhile: fall through to the replacing copy.
  }
  fs::path tmp = temporary_sibling(target);
  if (int err = write_new_file(in.get(), tmp, mode, st.st_size); err != 0) return os_error(err);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  return {};
}

tl::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  if (dir.has_parent_path()) {
    if (auto made = create_dirs(dir.parent_path()); !made) return made;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return os_error(errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
  if (S_ISLNK(st.st_mode))
    return tl::unexpected(path_text(dir) + " is a link, not a folder of its own");
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if (st.st_uid != ::geteuid()) return tl::unexpected(path_text(dir) + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

#endif

}  // namespace veltrane::platform
