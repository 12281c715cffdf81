// Child processes: start with arguments, a working folder and piped, discarded or inherited
// output; test for exit without waiting; wait; kill. Arguments go to the program as they are,
// never through a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/platform/file_descriptor.hpp"

namespace veltrane::platform {

#ifdef _WIN32
// Starts a console program without a console window.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
#else
inline constexpr std::uint32_t kCreateNoWindow = 0;  // programs get no window here anyway
#endif

// What a child's standard output or error is connected to.
enum class Stdio {
  Inherit,  // this process's own stream
  Null,     // the null device: output is discarded
  Pipe,     // a pipe whose reading end the parent takes with take_stdout/take_stderr
};

struct ProcessOptions {
  // A path (a relative one counts from this process's working folder, whatever the child's is),
  // or a bare name without a separator, looked up on PATH.
  std::string program;
  std::vector<std::string> args;
  // The child's working folder; this process's own when absent.
  std::optional<std::filesystem::path> working_dir;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // Process creation flags of the Windows build (kCreateNoWindow); not used here.
  std::uint32_t creation_flags = 0;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the process
  int signal = 0;
  bool success() const { return code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

// One started child process. Not thread-safe: one thread owns it. Dropping it closes the pipe
// ends it still holds but neither kills nor reaps the child.
class Process {
 public:
  // Starts the program. The child inherits the environment and standard input; it gets no file
  // descriptors of this process other than its three standard streams. Start failures (program
  // missing or not executable, working folder missing) come back as the system's error text.
  static tl::expected<Process, std::string> start(const ProcessOptions& options);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() = default;

  int id() const { return pid_; }

  // The reading ends of the pipes asked for in the options (empty otherwise, or once taken).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Without blocking: the exit status once the child has ended, nothing while it runs.
  tl::expected<std::optional<ExitStatus>, std::string> try_wait();
  // Blocks until the child has ended.
  tl::expected<ExitStatus, std::string> wait();
  // Ends the child at once (the one process, not its own children). A child that has already
  // been reaped is not signalled again; that is success.
  tl::expected<void, std::string> kill();

 private:
  Process() = default;

  int pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// A one-shot signal that makes every read_to_end waiting on it return early.
// notify may be called from any thread.
class ReadInterrupt {
 public:
  ReadInterrupt();
  void notify();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Reads `fd` to its end and returns the bytes. A read error ends it silently with the bytes read
// so far, and so does `interrupt` when it fires. Closes the descriptor. Blocking.
std::string read_to_end(UniqueFd fd, const ReadInterrupt* interrupt = nullptr);

}  // namespace veltrane::platform
