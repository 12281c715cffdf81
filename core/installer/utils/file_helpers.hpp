// Folder and file helpers shared by the install engine's steps. They keep no state and may be
// called from any thread; all block on the file system. Errors are the system's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace veltrane {

// Name of the work root in the user's temp folder, and of the partial download in a run folder.
inline constexpr const char* kWorkRootName = "veltrane_work";
inline constexpr const char* kPartialDownloadName = "modpack.zip.part";

// Creates the folder with every missing parent; a folder that exists already is success.
tl::expected<void, std::string> ensure_dir(const std::filesystem::path& dir);

// The work root "veltrane_work" in the user's own temp folder (platform::user_temp_dir). Tries
// to create it (private to the current user) and returns the path whether or not that worked.
std::filesystem::path work_root_dir();

// Creates a new run folder "run_{compact time}" in the work root and returns it. Fails when the
// folder cannot be created, or when the work root is a link or another user's folder.
tl::expected<std::filesystem::path, std::string> new_run_dir();

// Copies one file to `target`, creating the target's parent folders. Whatever file or link is at
// the target is replaced; a folder there is not (that is an error). A failed copy leaves the old
// target as it was and no partial file behind.
tl::expected<void, std::string> copy_file_to(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

// `copy_file(source, target)` is copy_file_to. It is an object rather than a function so that an
// unqualified call with path arguments inside namespace veltrane means this one and not
// std::filesystem::copy_file, which argument-dependent lookup would otherwise also find.
inline constexpr struct CopyFile {
  tl::expected<void, std::string> operator()(const std::filesystem::path& source,
                                             const std::filesystem::path& target) const {
    return copy_file_to(source, target);
  }
} copy_file{};

// Removes the work root with everything in it; errors are ignored.
void remove_work_root();

// The number of plain files (neither folders nor links) at any depth below `dir`; 0 when `dir`
// is not a folder. Links are not followed and unreadable entries are skipped.
std::uint64_t count_files(const std::filesystem::path& dir);

// Moves a folder to `target`: one rename when the system allows it, else a copy of the tree
// followed by the removal of the source. A source that is not a folder is success with nothing
// done. After a failed copy the source is untouched and the target holds part of the tree.
tl::expected<void, std::string> move_dir(const std::filesystem::path& source,
                                         const std::filesystem::path& target);

}  // namespace veltrane
