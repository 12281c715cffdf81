// File-system helpers. Existence tests never follow a final symbolic link unless the name says
// so; none of them throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::platform {

namespace fs = std::filesystem;

// Whether the path exists as anything (a dangling link counts).
bool path_exists(const fs::path& p);
// Whether the path is a regular file, following links (as an "is this a file" test does).
bool is_file(const fs::path& p);
// Whether the path is a folder, following links.
bool is_dir(const fs::path& p);

// Reads a whole regular file into bytes; the error text is the system's. Anything else in its
// place (a folder, a FIFO, a device) fails without blocking, and so does a file longer than
// `max_bytes`.
tl::expected<std::string, std::string> read_file(
    const fs::path& p, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// Creates or truncates the file and writes `bytes`; the error text is the system's.
tl::expected<void, std::string> write_file(const fs::path& p, std::string_view bytes);

// Replaces the file's whole content in one step: the bytes go to a new file beside it, which
// then takes its name, so a failed write leaves the earlier content whole. An existing file keeps
// its permissions; a final symbolic link is followed and stays a link.
tl::expected<void, std::string> replace_file(const fs::path& p, std::string_view bytes);

// Creates the folder and all missing parents; the error text is the system's.
tl::expected<void, std::string> create_dirs(const fs::path& p);

// Path to UTF-8 text, with ill-formed bytes replaced by U+FFFD.
std::string path_text(const fs::path& p);

// The platform's separator between two path parts, as text.
std::string join_text(const std::string& base, const std::string& name);

// Depth-first walk from `root` (entries in the order the system lists them, symbolic links not
// followed, unreadable entries skipped). `visit` gets every entry below root with its
// non-following status; returning false stops the walk.
void walk_tree(const fs::path& root,
               const std::function<bool(const fs::directory_entry&, fs::file_status)>& visit);

// Calls `on_file` for every entry below root that is neither a folder nor a symbolic link, in
// walk order; returning false stops the walk.
void walk_files(const fs::path& root, const std::function<bool(const fs::path&)>& on_file);

// Free bytes available to this user on the volume holding `p`.
std::optional<std::uint64_t> free_space(const fs::path& p);

// Text of an OS error code as the system words it.
std::string error_text(const std::error_code& ec);

}  // namespace veltrane::platform
