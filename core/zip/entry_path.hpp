// Where an entry of an archive may be written: the guard that keeps every entry below the
// extraction folder, whatever name the archive stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::zip {

// Whether an entry name stands for a folder: it ends with "/" or "\".
bool is_folder_name(std::string_view name);

// The entry's path relative to the extraction folder, or nothing when the name would leave it.
// Nothing for a name that holds a NUL, starts with a drive ("C:"), a share or a separator, or
// has a ".." where no folder is left to step out of. "/" and "\" both separate parts; "." parts
// and resolved ".." parts are dropped and the rest is joined with "/", so "a/../b.txt" gives
// "b.txt" and "x\y.txt" gives "x/y.txt". An empty result stands for the folder itself.
std::optional<std::string> safe_relative_path(std::string_view name);

}  // namespace veltrane::zip
