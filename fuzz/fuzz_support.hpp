// Shared by the fuzz targets: a private home and temp folder for the whole run, fresh folders
// per input, and a loud failure that libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace veltrane::fuzzing {

// Reports a broken promise and aborts, so the input is kept as a crash.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool condition, const std::string& what) {
  if (!condition) fail(what);
}

// A new folder under the system temp folder; aborts when none can be made.
inline std::filesystem::path make_temp_folder(const std::filesystem::path& parent,
                                              const char* stem) {
  std::string pattern = (parent / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a folder under " + parent.string());
  return pattern;
}

// Points HOME, the XDG folders and TMPDIR at one private folder for the run, so that nothing a
// target reads or writes is the user's (settings, the protection key, temp files). Returns it.
inline const std::filesystem::path& private_root() {
  // Never destroyed, so the exit handler below can still use it.
  static const std::filesystem::path* root = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    auto* dir = new std::filesystem::path(make_temp_folder(base, "veltrane-fuzz"));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
      ::setenv(name, dir->c_str(), 1);
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"})
      ::unsetenv(name);
    // A crash leaves the folder for inspection; a run that ends normally removes it.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*root, ignored);
    });
    return dir;
  }();
  return *root;
}

}  // namespace veltrane::fuzzing
