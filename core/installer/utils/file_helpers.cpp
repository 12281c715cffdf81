/*
 * Implements the shared folder and file helpers on top of the platform layer. It covers run
 * folders under a per-user work root, copies that first create the parent folders, file counts,
 * and tree moves. Failures come back as tl::expected carrying the platform's error text, except in
 * work_root_dir and remove_work_root, which ignore them. move_dir relies on relative_below to map
 * each walked entry to its place under the target.
 */
#include "core/installer/utils/file_helpers.hpp"

#include "core/installer/utils/time_text.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/file_ops.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

// `entry` relative to `root`, or nothing when it does not lie below `root`.
std::optional<fs::path> relative_below(const fs::path& entry, const fs::path& root) {
  fs::path rel = entry.lexically_relative(root);
  // For example, entry /a/b/c under root /a/b gives "c". The root itself gives "." and is
  // rejected, and /a/x gives "../x", which is rejected by its first element. An empty result, as
  // when the two paths cannot be related, is rejected too.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return rel;
}

}  // namespace

tl::expected<void, std::string> ensure_dir(const fs::path& dir) {
  return platform::create_dirs(dir);
}

fs::path work_root_dir() {
  fs::path root = platform::user_temp_dir() / kWorkRootName;
  (void)platform::ensure_private_dir(root);
  return root;
}

tl::expected<fs::path, std::string> new_run_dir() {
  fs::path root = platform::user_temp_dir() / kWorkRootName;
  if (auto made = platform::ensure_private_dir(root); !made) return tl::unexpected(made.error());
  // Two runs within one second must not share a folder (a retry copies the first run's archive),
  // so a taken name gets a counter after it.
  const std::string base = "run_" + compact_timestamp();
  // Tries base, then base_2, base_3 and so on. create_directory returns false with no error only
  // when the name already exists, so the loop moves on; any real error ends it.
  for (int n = 1;; ++n) {
    fs::path run = root / (n == 1 ? base : base + "_" + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(run, ec)) return run;
    if (ec) return tl::unexpected(platform::error_text(ec));
  }
}

tl::expected<void, std::string> copy_file_to(const fs::path& source, const fs::path& target) {
  // A bare file name has no parent, so no folder is made and the copy lands relative to the
  // current directory.
  if (target.has_parent_path()) {
    if (auto made = ensure_dir(target.parent_path()); !made) return made;
  }
  return platform::copy_regular_file(source, target);
}

void remove_work_root() {
  std::error_code ec;
  fs::remove_all(work_root_dir(), ec);
}

std::uint64_t count_files(const fs::path& dir) {
  if (!platform::is_dir(dir)) return 0;
  std::uint64_t count = 0;
  platform::walk_files(dir, [&](const fs::path&) {
    ++count;
    return true;
  });
  return count;
}

tl::expected<void, std::string> move_dir(const fs::path& source, const fs::path& target) {
  if (!platform::is_dir(source)) return {};
  std::error_code ec;
  fs::rename(source, target, ec);
  // When rename fails (for example across volumes), the code falls back to a tree copy.
  if (!ec) return {};
  // If the source has vanished since the first check, the copy is skipped and only the removal
  // below runs.
  if (platform::is_dir(source)) {
    if (auto made = ensure_dir(target); !made) return made;
    tl::expected<void, std::string> result;
    platform::walk_tree(source, [&](const fs::directory_entry& entry, fs::file_status st) {
      auto rel = relative_below(entry.path(), source);
      if (!rel) return true;
      fs::path destination = target / *rel;
      result = st.type() == fs::file_type::directory ? ensure_dir(destination)
                                                     : copy_file(entry.path(), destination);
      // Returning false stops the walk at the first failed folder or copy, so result keeps that
      // error.
      return result.has_value();
    });
    if (!result) return result;
  }
  fs::remove_all(source, ec);
  if (ec) return tl::unexpected(platform::error_text(ec));
  return {};
}

}  // namespace veltrane
