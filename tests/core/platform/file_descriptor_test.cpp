#include "core/platform/file_descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {

using veltrane::testing::read_all;
using veltrane::testing::TempDir;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Caps the size of files this process may write for its lifetime, with SIGXFSZ ignored, so that
// a write across the cap is cut short and the next one fails with EFBIG.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit capped = previous_;
    capped.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = SIG_DFL;
  bool active_ = false;
};

TEST(UniqueFd, OwnsOneDescriptorAndReportsTheErrorOfClose) {
  UniqueFd empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.close(), 0);

  UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(a);
  const int fd = a.get();
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), fd);
  b = UniqueFd();  // assigning closes what it held
  EXPECT_FALSE(is_open(fd));

  UniqueFd c(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = c.release();
  EXPECT_FALSE(c);
  EXPECT_TRUE(is_open(kept));
  UniqueFd d(kept);
  EXPECT_EQ(d.close(), 0);
  EXPECT_FALSE(d);
  EXPECT_FALSE(is_open(kept));

  // A descriptor closed behind the owner's back: close reports EBADF.
  UniqueFd e(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ::close(e.get());
  EXPECT_EQ(e.close(), EBADF);
  EXPECT_FALSE(e);
}

TEST(WriteAll, WritesEverythingOrReturnsTheErrno) {
  TempDir tmp;
  std::string bytes(300'000, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);

  UniqueFd out(::open((tmp / "whole").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(out);
  EXPECT_EQ(write_all(out.get(), bytes.data(), bytes.size()), 0);
  EXPECT_EQ(write_all(out.get(), bytes.data(), 0), 0);
  EXPECT_EQ(out.close(), 0);
  EXPECT_EQ(read_all(tmp / "whole"), bytes);

  // Positional writes leave the rest of the file and the file position alone.
  UniqueFd patch(::open((tmp / "whole").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(patch);
  EXPECT_EQ(write_all_at(patch.get(), "0123", 4, 1000), 0);
  EXPECT_EQ(::lseek(patch.get(), 0, SEEK_CUR), 0);
  patch.reset();
  std::string expected = bytes;
  expected.replace(1000, 4, "0123");
  EXPECT_EQ(read_all(tmp / "whole"), expected);

  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full) {
    EXPECT_EQ(write_all(full.get(), "abc", 3), ENOSPC);
    EXPECT_EQ(write_all_at(full.get(), "abc", 3, 0), ENOSPC);
  }
  UniqueFd reading(::open((tmp / "whole").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(write_all(reading.get(), "abc", 3), EBADF);
}

TEST(WriteAll, ContinuesAfterAShortWriteUntilTheErrorComes) {
  TempDir tmp;
  UniqueFd out(::open((tmp / "capped").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  UniqueFd at(::open((tmp / "capped_at").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(out && at);
  const std::string bytes(150, 'y');
  int plain = 0, positional = 0;
  {
    FileSizeCap cap(100);
    if (!cap.active()) GTEST_SKIP() << "the file size limit cannot be set";
    // The first write stops at the cap with a short count; the loop's next one gets EFBIG.
    plain = write_all(out.get(), bytes.data(), bytes.size());
    positional = write_all_at(at.get(), bytes.data(), bytes.size(), 40);
  }
  EXPECT_EQ(plain, EFBIG);
  EXPECT_EQ(positional, EFBIG);
  EXPECT_EQ(read_all(tmp / "capped"), std::string(100, 'y'));
  EXPECT_EQ(read_all(tmp / "capped_at"), std::string(40, '\0') + std::string(60, 'y'));
}

}  // namespace
}  // namespace veltrane::platform
