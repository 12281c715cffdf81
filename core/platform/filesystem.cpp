/*
 * Wraps file-system queries and file I/O so that failures come back as values carrying the
 * system's error text, not as exceptions. Reads refuse anything but regular files. Whole-content
 * replacement goes through a temporary sibling that is renamed over the target. The tree walk
 * keeps an explicit stack of directory iterators instead of recursing. error_text and path_text
 * turn OS messages and native paths into UTF-8 for the other helpers.
 */
#include "core/platform/filesystem.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include "core/platform/file_descriptor.hpp"
#include "core/text/unicode.hpp"

namespace veltrane::platform {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing; a lookup error
  // counts as absent.
  auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::string error_text(const std::error_code& ec) { return text::to_utf8_lossy(ec.message()); }

namespace {
std::string errno_text(int err) {
  return error_text(std::error_code(err, std::generic_category()));
}
}  // namespace

tl::expected<std::string, std::string> read_file(const fs::path& p, std::uint64_t max_bytes) {
  // Opened without blocking so that a FIFO or a terminal in the file's place cannot stall us.
  UniqueFd file(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return tl::unexpected(errno_text(errno));
  const int fd = file.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return tl::unexpected(errno_text(errno));
  // A folder gets the EISDIR text; other non-regular files get a fixed message.
  if (S_ISDIR(st.st_mode)) return tl::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::string("Not a regular file"));
  auto too_large = [] { return tl::unexpected(errno_text(EFBIG)); };
  try {
    std::string data;
    std::vector<char> buf(1 << 16);
    while (true) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return tl::unexpected(errno_text(errno));
      if (n == 0) return data;
      auto count = static_cast<std::uint64_t>(n);
      // Computes the remaining room without underflow, clamped at zero, and checks it before
      // appending. With a limit of 100 and 80 bytes held, a 30-byte chunk exceeds the 20 left and
      // fails, while a file of exactly 100 bytes passes.
      if (count > max_bytes - std::min<std::uint64_t>(max_bytes, data.size())) return too_large();
      data.append(buf.data(), static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    // A failed allocation while growing the buffer is also reported as too large.
    return too_large();
  }
}

tl::expected<void, std::string> write_file(const fs::path& p, std::string_view bytes) {
  // errno is cleared first because the stream need not set it; when it stays 0 the failure is
  // reported as EIO.
  errno = 0;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) {
    int err = errno != 0 ? errno : EIO;
    return tl::unexpected(error_text(std::error_code(err, std::generic_category())));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing flushes the stream, so a failed write or flush both show in its state here and are
  // reported as a generic I/O error.
  if (!out) return tl::unexpected(error_text(std::make_error_code(std::errc::io_error)));
  return {};
}

namespace {

// Creates a new file beside `target` with a name no one else uses; the umask applies as for
// any new file.
int create_sibling_temp(const fs::path& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  // Up to 100 names of the form target.tmp-pid-counter are tried; only EEXIST leads to another
  // attempt, and any other error is returned at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

tl::expected<void, std::string> replace_file(const fs::path& p, std::string_view bytes) {
  std::error_code ec;
  fs::path target = p;
  // A final link is resolved so that the rename replaces the real file and the link itself stays.
  // If resolving fails, as for a dangling link, the bytes are written through the link instead.
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    fs::path resolved = fs::canonical(p, ec);
    if (ec) return write_file(p, bytes);  // a dangling link: write through it
    target = resolved;
  }
  std::string temp;
  UniqueFd fd(create_sibling_temp(target, temp));
  if (!fd) return tl::unexpected(errno_text(errno));
  int err = 0;
  struct stat old {};
  // Permission bits are copied only from an existing regular file; otherwise the new file keeps
  // its umask-based mode.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    err = errno;
  if (err == 0) err = write_all(fd.get(), bytes.data(), bytes.size());
  // fsync runs before the rename, so the name never points at content that has not reached the
  // disk.
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  // The close error is kept only when nothing failed earlier.
  if (int close_err = fd.close(); err == 0) err = close_err;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return tl::unexpected(errno_text(err));
  }
  return {};
}

tl::expected<void, std::string> create_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return tl::unexpected(error_text(ec));
  return {};
}

std::string path_text(const fs::path& p) { return text::to_utf8_lossy(p.native()); }

std::string join_text(const std::string& base, const std::string& name) {
  return path_text(fs::path(base) / name);
}

void walk_tree(const fs::path& root,
               const std::function<bool(const fs::directory_entry&, fs::file_status)>& visit) {
  std::vector<fs::directory_iterator> stack;
  std::error_code ec;
  fs::directory_iterator first(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    auto& it = stack.back();
    // An exhausted iterator is popped, and listing resumes in the parent folder.
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    fs::directory_entry entry = *it;
    // The iterator is advanced before a child folder is pushed, because push_back may reallocate
    // the stack and leave `it` dangling.
    it.increment(ec);
    if (ec) it = fs::directory_iterator();  // the rest of this folder cannot be listed
    std::error_code st_ec;
    // The status does not follow links, so a link to a folder is visited but never entered.
    fs::file_status st = entry.symlink_status(st_ec);
    if (st_ec) continue;
    // False from visit ends the whole walk, including the folders still open above.
    if (!visit(entry, st)) return;
    if (st.type() == fs::file_type::directory) {
      // A folder that cannot be opened is still visited, but its contents are skipped.
      fs::directory_iterator sub(entry.path(), fs::directory_options::skip_permission_denied, ec);
      if (!ec) stack.push_back(std::move(sub));
    }
  }
}

void walk_files(const fs::path& root, const std::function<bool(const fs::path&)>& on_file) {
  walk_tree(root, [&](const fs::directory_entry& entry, fs::file_status st) {
    // Folders and links are passed over, while everything else, FIFOs and devices included, goes
    // to on_file.
    if (st.type() == fs::file_type::directory || st.type() == fs::file_type::symlink) return true;
    return on_file(entry.path());
  });
}

std::optional<std::uint64_t> free_space(const fs::path& p) {
  struct statvfs sv {};
  if (statvfs(p.c_str(), &sv) != 0) return std::nullopt;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4,096,000 bytes.
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

}  // namespace veltrane::platform
