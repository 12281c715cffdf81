// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  // Writes a file below the folder (parents created) and returns its path.
  std::filesystem::path write(const std::string& rel, std::string_view bytes) const;
  // Creates a folder below the folder and returns its path.
  std::filesystem::path mkdir(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_all(const std::filesystem::path& p);

// Writes an executable shell script.
void write_script(const std::filesystem::path& p, const std::string& body);

}  // namespace veltrane::testing
