// A folder whose writes fail as on a full disk, for the fault tests. Where the system allows it,
// a tmpfs of the given size is mounted on the folder (in a mount namespace of the test process's
// own, so a test that dies leaves no mount behind); otherwise engage() sets a file-size limit
// for the process, so that writing a file past that size fails instead.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace veltrane::testing {

class FullDisk {
 public:
  // `dir` must exist and be empty. `room` is the volume's size, or the largest file size.
  FullDisk(const std::filesystem::path& dir, std::size_t room);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Why no volume could be mounted (empty when one is).
  const std::string& why_not_mounted() const { return why_not_; }

  // Makes writes fail from now on: nothing more to do for a mounted volume; with the limit, no
  // file of this process may grow past `room` until release() (SIGXFSZ ignored, so such a write
  // fails with EFBIG). May be called from any thread of the process.
  void engage();
  void release();

  // The system's text for the write failure a writer meets.
  std::string failure_text() const;

 private:
  std::filesystem::path dir_;
  std::size_t room_;
  bool mounted_ = false;
  bool limited_ = false;
  std::string why_not_;
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

}  // namespace veltrane::testing
