/*
 * Gives each test its own folder under the system temp directory and removes it recursively when
 * destroyed. It also holds helpers to write files, make folders, read whole files and write shell
 * scripts.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veltrane::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "veltrane-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so `tmpl` then holds the real
  // name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into `ec` and are ignored, so the destructor never throws.
  std::error_code ec;
  // Restore write permission first so read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked folders are skipped, so folders outside the temp folder keep their permissions.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& rel, std::string_view bytes) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  // An existing file is overwritten.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

fs::path TempDir::mkdir(const std::string& rel) const {
  fs::path p = path_ / rel;
  fs::create_directories(p);
  return p;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body;
  }
  // Sets the mode to exactly rwxr-x--- (0750), dropping any other bits.
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace);
}

}  // namespace veltrane::testing
