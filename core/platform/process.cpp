#include "core/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/filesystem.hpp"

extern char** environ;

namespace veltrane::platform {
namespace {

tl::unexpected<std::string> os_error(int err) {
  return tl::unexpected(error_text(std::error_code(err, std::generic_category())));
}

ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw))
    status.code = WEXITSTATUS(raw);
  else if (WIFSIGNALED(raw))
    status.signal = WTERMSIG(raw);
  return status;
}

// posix_spawn's file actions and attributes, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return actions_ok_ && attr_ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

// Connects the child's descriptor `target` (1 or 2) as asked; for a pipe, `parent_end` receives
// the reading end and `child_end` keeps the writing end until the child has started.
int connect_stream(SpawnSetup& setup, Stdio mode, int target, UniqueFd& parent_end,
                   UniqueFd& child_end) {
  switch (mode) {
    case Stdio::Inherit:
      return 0;
    case Stdio::Null:
      return posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_WRONLY, 0);
    case Stdio::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
      parent_end = UniqueFd(fds[0]);
      child_end = UniqueFd(fds[1]);
      // dup2 leaves the child's copy without close-on-exec; both originals close at exec.
      return posix_spawn_file_actions_adddup2(setup.actions(), fds[1], target);
    }
  }
  return EINVAL;
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

tl::expected<Process, std::string> Process::start(const ProcessOptions& options) {
  if (options.program.empty()) return os_error(ENOENT);
  SpawnSetup setup;
  if (!setup.ok()) return os_error(ENOMEM);

  Process child;
  UniqueFd stdout_writer, stderr_writer;
  if (int err = connect_stream(setup, options.stdout_mode, 1, child.stdout_, stdout_writer))
    return os_error(err);
  if (int err = connect_stream(setup, options.stderr_mode, 2, child.stderr_, stderr_writer))
    return os_error(err);
  if (options.working_dir) {
    if (int err =
            posix_spawn_file_actions_addchdir_np(setup.actions(), options.working_dir->c_str()))
      return os_error(err);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors that another thread opened without close-on-exec must not leak either.
  if (int err = posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3)) return os_error(err);
#endif

  // The child starts with no blocked signals and default dispositions (this process may ignore
  // SIGPIPE, which a child must not inherit).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setsigdefault(setup.attr(), &all);
  posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // A relative path names a program from this process's working folder, not the child's.
  std::string program = options.program;
  bool search_path = program.find('/') == std::string::npos;
  if (!search_path && program.front() != '/') {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (!ec) program = absolute.string();
  }

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int err =
      search_path
          ? posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ)
          : posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (err != 0) return os_error(err);
  child.pid_ = pid;
  return child;  // the writing ends close here, so the readers see the end with the child's
}

tl::expected<std::optional<ExitStatus>, std::string> Process::try_wait() {
  if (status_) return status_;
  if (pid_ < 0) return os_error(ECHILD);
  for (;;) {
    int raw = 0;
    pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
    if (rc == 0) return std::optional<ExitStatus>();
    if (rc == pid_) {
      status_ = decode(raw);
      return status_;
    }
    if (errno != EINTR) return os_error(errno);
  }
}

tl::expected<ExitStatus, std::string> Process::wait() {
  if (status_) return *status_;
  if (pid_ < 0) return os_error(ECHILD);
  for (;;) {
    int raw = 0;
    pid_t rc = ::waitpid(pid_, &raw, 0);
    if (rc == pid_) {
      status_ = decode(raw);
      return *status_;
    }
    if (rc < 0 && errno != EINTR) return os_error(errno);
  }
}

tl::expected<void, std::string> Process::kill() {
  if (status_) return {};  // reaped: the id may belong to another process by now
  if (pid_ < 0) return os_error(ESRCH);
  if (::kill(pid_, SIGKILL) != 0) return os_error(errno);
  return {};
}

ReadInterrupt::ReadInterrupt() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void ReadInterrupt::notify() {
  if (!fd_) return;
  std::uint64_t one = 1;
  // Fails only when the counter is at its limit, that is, notified already.
  (void)write_all(fd_.get(), &one, sizeof one);
}

namespace {

// One read of a descriptor that poll reported ready: false at the end or on an error.
bool read_some(int fd, std::string& data) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// After an interrupt: takes what the writer has already put into the pipe, without waiting.
void drain_ready(int fd, std::string& data) {
  constexpr size_t kDrainLimit = 1 << 20;  // a writer that never pauses cannot hold us here
  size_t before = data.size();
  pollfd watched{fd, POLLIN, 0};
  while (data.size() - before<kDrainLimit&& ::poll(&watched, 1, 0)> 0 &&
         (watched.revents & POLLIN) != 0 && read_some(fd, data)) {
  }
}

}  // namespace

std::string read_to_end(UniqueFd fd, const ReadInterrupt* interrupt) {
  std::string data;
  if (!fd) return data;
  pollfd watched[2] = {{fd.get(), POLLIN, 0}, {interrupt ? interrupt->fd() : -1, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return data;
    }
    if (watched[1].revents != 0) {
      drain_ready(fd.get(), data);
      return data;
    }
    if (watched[0].revents != 0 && !read_some(fd.get(), data)) return data;
  }
}

}  // namespace veltrane::platform
