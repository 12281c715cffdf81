/*
 * Checks Process::start and the child handle it returns: exit codes and signals, exact argument
 * passing, working folder, stdio modes, descriptor and signal inheritance, waiting, killing, start
 * errors, and interrupting a blocked read. Each test writes small shell scripts into a TempDir and
 * starts them through the options helper. A child is always waited on after its output is read,
 * and tests that start a long sleep kill it before waiting.
 */
#include "core/platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_script;

// Builds ProcessOptions with both streams inherited and no working folder unless the caller says
// otherwise.
ProcessOptions options(std::string program, std::vector<std::string> args = {},
                       std::optional<fs::path> cwd = std::nullopt, Stdio out = Stdio::Inherit,
                       Stdio err = Stdio::Inherit) {
  ProcessOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.working_dir = std::move(cwd);
  o.stdout_mode = out;
  o.stderr_mode = err;
  return o;
}

class ProcessTest : public ::testing::Test {
 protected:
  // Runs a script to its end with both outputs piped; returns (status, stdout, stderr).
  struct Run {
    ExitStatus status;
    std::string out, err;
  };
  // Stdout is drained on a second thread while stderr is read on this one, so a full pipe can
  // never block the child. The wait happens only after both reads have reached end of file.
  Run run_script(const std::string& body, std::vector<std::string> args = {},
                 std::optional<fs::path> cwd = std::nullopt) {
    // The counter gives each script a new file name, so runs in one test never overwrite each
    // other.
    fs::path script = dir_ / ("script" + std::to_string(++scripts_) + ".sh");
    write_script(script, body);
    auto child = Process::start(
        options(script.string(), std::move(args), std::move(cwd), Stdio::Pipe, Stdio::Pipe));
    EXPECT_TRUE(child) << child.error();
    // If the start fails, the test returns a default Run after the expectation above has recorded
    // the failure.
    if (!child) return {};
    std::string out, err;
    std::thread reader(
        [&, fd = child->take_stdout()]() mutable { out = read_to_end(std::move(fd)); });
    err = read_to_end(child->take_stderr());
    reader.join();
    auto status = child->wait();
    EXPECT_TRUE(status) << status.error();
    // If the wait fails, a default ExitStatus stands in for it, and the failure has already been
    // reported by EXPECT_TRUE.
    return {status.value_or(ExitStatus{}), out, err};
  }

  TempDir dir_;
  int scripts_ = 0;
};

TEST_F(ProcessTest, ReportsTheExitCode) {
  for (int code : {0, 1, 3, 42, 255}) {
    Run r = run_script("exit " + std::to_string(code) + "\n");
    ASSERT_TRUE(r.status.code.has_value()) << code;
    EXPECT_EQ(*r.status.code, code);
    // success() holds only for code 0. A code of 255 is still reported as a plain exit code.
    EXPECT_EQ(r.status.success(), code == 0);
  }
}

TEST_F(ProcessTest, PassesArgumentsVerbatimWithoutAShell) {
  // The arguments include an empty string, a variable reference, shell separators, quotes and a
  // glob. The exact output proves that none of them were split, expanded or dropped.
  std::vector<std::string> args = {"-jar", "with space.jar", "", "$HOME", "a;b", "'q\"", "*"};
  Run r = run_script("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n", args);
  EXPECT_EQ(r.out, "[-jar]\n[with space.jar]\n[]\n[$HOME]\n[a;b]\n['q\"]\n[*]\n");
}

TEST_F(ProcessTest, RunsInTheWorkingFolderAndKeepsTheTwoStreamsApart) {
  fs::path game = dir_.mkdir("game dir");
  Run r = run_script("pwd\nprintf 'out\\r\\n'\nprintf 'err\\r\\n' >&2\nexit 0\n", {}, game);
  // pwd shows that the child ran in the folder, compared against its canonical path. The \r\n
  // bytes arrive unchanged, and each stream holds only its own line.
  EXPECT_EQ(r.out, fs::canonical(game).string() + "\nout\r\n");
  EXPECT_EQ(r.err, "err\r\n");
}

TEST_F(ProcessTest, NullDeviceTakesTheOutput) {
  // Writing to a closed stream would fail the script; the null device accepts everything.
  fs::path script = dir_ / "quiet.sh";
  write_script(script, "echo out || exit 7\necho err >&2 || exit 8\nexit 0\n");
  auto child = Process::start(options(script.string(), {}, {}, Stdio::Null, Stdio::Null));
  ASSERT_TRUE(child);
  // With Null mode there is no pipe, so taking stdout yields an empty descriptor.
  EXPECT_FALSE(child->take_stdout());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST_F(ProcessTest, FindsABareProgramNameOnThePath) {
  auto child = Process::start(options("sh", {"-c", "exit 5"}));
  ASSERT_TRUE(child) << child.error();
  // Only the name "sh" is given, so start must look it up on PATH.
  EXPECT_EQ(child->wait()->code, 5);
}

TEST_F(ProcessTest, RelativeProgramCountsFromThisProcessNotTheChildsFolder) {
  write_script(dir_ / "bin/tool.sh", "pwd\n");
  fs::path elsewhere = dir_.mkdir("elsewhere");
  fs::path before = fs::current_path();
  // The working directory is changed only around start. The relative program must resolve against
  // this process's folder, even though the child runs in "elsewhere".
  fs::current_path(dir_.path());
  auto child = Process::start(options("bin/tool.sh", {}, elsewhere, Stdio::Pipe));
  fs::current_path(before);
  ASSERT_TRUE(child) << child.error();
  // The tool prints the child's folder, which proves the working folder applied to the child but
  // not to the program lookup.
  EXPECT_EQ(read_to_end(child->take_stdout()), fs::canonical(elsewhere).string() + "\n");
  EXPECT_EQ(child->wait()->code, 0);
}

TEST_F(ProcessTest, ChildGetsNoOtherDescriptorsOfThisProcess) {
  // Opened without close-on-exec, as a careless library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  // A descriptor of 3 or above is not one of the standard three, so its presence in the child
  // would be a leak.
  ASSERT_GE(leaky, 3);
  // The script exits 1 if the descriptor number still exists under /proc/self/fd in the child.
  Run r = run_script("[ -e /proc/self/fd/$1 ] && exit 1\nexit 0\n", {std::to_string(leaky)});
  ::close(leaky);
  EXPECT_EQ(r.status.code, 0);
}

TEST_F(ProcessTest, ChildDoesNotInheritIgnoredSignals) {
  // SIGTERM is ignored only while the child is started. If the child kept that setting, the
  // SIGTERM sent afterwards would not end it, and the signal check would fail.
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old);
  fs::path script = dir_ / "sleeper.sh";
  write_script(script, "exec sleep 30\n");
  auto child = Process::start(options(script.string()));
  ::sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(child);
  ::kill(child->id(), SIGTERM);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

TEST_F(ProcessTest, TryWaitDoesNotBlockAndKillEndsTheChild) {
  fs::path script = dir_ / "sleeper.sh";
  write_script(script, "exec sleep 30\n");
  auto child = Process::start(options(script.string()));
  ASSERT_TRUE(child);
  // try_wait on a running child succeeds with an empty optional, instead of blocking.
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  // A child killed by a signal has no exit code, only the signal number.
  EXPECT_FALSE(status->code.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  // Once reaped, the status stays and the id is never signalled again.
  EXPECT_EQ(child->try_wait().value(), std::optional<ExitStatus>(*status));
  EXPECT_TRUE(child->kill());
}

TEST_F(ProcessTest, StartFailuresComeBackAsText) {
  fs::path not_executable = dir_.write("plain.txt", "exit 0\n");
  fs::path script = dir_ / "ok.sh";
  write_script(script, "exit 0\n");
  struct Case {
    const char* what;
    ProcessOptions options;
  } cases[] = {
      {"missing program", options((dir_ / "missing").string())},
      {"missing bare name", options("veltrane-no-such-program")},
      {"not executable", options(not_executable.string())},
      {"missing working folder", options(script.string(), {}, dir_ / "missing-dir")},
  };
  for (const auto& c : cases) {
    auto child = Process::start(c.options);
    // Each case fails at start and carries non-empty error text.
    ASSERT_FALSE(child) << c.what;
    EXPECT_FALSE(child.error().empty()) << c.what;
  }
}

TEST_F(ProcessTest, ReadInterruptStopsAReaderWhoseWriterStaysOpen) {
  fs::path script = dir_ / "talker.sh";
  fs::path ready = dir_ / "ready";
  // The script writes one line, creates the ready file, then execs sleep, so stdout stays open and
  // the reader never sees end of file.
  write_script(script, "echo first\n: > \"$1\"\nexec sleep 30\n");
  auto child = Process::start(options(script.string(), {ready.string()}, {}, Stdio::Pipe));
  ASSERT_TRUE(child);
  ReadInterrupt interrupt;
  std::string got;
  std::thread reader(
      [&, fd = child->take_stdout()]() mutable { got = read_to_end(std::move(fd), &interrupt); });
  // The line is in the pipe and the pipe stays open: only the interrupt can end the read.
  for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above polls for the ready file for at most about 5 seconds (1000 polls of 5 ms each).
  // After that, the interrupt must end the read and keep the line that was already read.
  interrupt.notify();
  reader.join();
  EXPECT_EQ(got, "first\n");
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

}  // namespace
}  // namespace veltrane::platform
