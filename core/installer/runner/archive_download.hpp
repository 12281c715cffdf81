// Install step 2, "Download Archive": puts the pack's zip into a fresh run folder as
// "modpack.zip", copied from a local file or downloaded from the first archive link that works.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "core/installer/runner/operation_context.hpp"
#include "core/net/http_client.hpp"

namespace veltrane {

inline constexpr std::uint64_t kFreeSpaceMargin = 536'870'912;
inline constexpr std::uint64_t kSegmentedMinLength = 4'194'304;
// The streamed mode takes up to 4 MiB per read, straight from the HTTP client's receive buffer,
// and writes its pieces to the part file through a small buffer that only gathers small pieces.
inline constexpr std::size_t kStreamReadSize = 4'194'304;
inline constexpr std::size_t kStreamWriteBuffer = 262'144;
inline constexpr const char* kArchiveFileName = "modpack.zip";
inline constexpr const char* kNotEnoughSpace = "Not enough free disk space for download/extract.";

// Runs step 2 on the operation's thread: success, Failed with a message, or Cancelled.
StepResult download_archive(OperationContext& ctx);

// What a HEAD request tells about a link. Never fails: no answer means no length, no ranges.
struct ArchiveProbe {
  std::optional<std::uint64_t> length;
  bool ranges = false;
};
ArchiveProbe probe_archive_url(const net::Client& client, const std::string& url);

// The "content-length" value as an unsigned 64-bit number ("+" allowed, digits only).
std::optional<std::uint64_t> parse_announced_length(std::string_view value);
// Whether an "accept-ranges" value announces byte ranges.
bool announces_ranges(const std::optional<std::string>& value);

// Reads the body into `part_file` and, once it opens as a zip archive, renames it to
// `archive_file`. A known length above 0 bounds the body: more bytes fail the download. After
// any failure the part file is gone.
tl::expected<void, std::string> download_streamed(OperationContext& ctx, net::Response& response,
                                                  const std::filesystem::path& part_file,
                                                  const std::filesystem::path& archive_file,
                                                  std::uint64_t length, bool length_known);

// The error of a body that runs past its announced length.
std::string overlong_body_error(std::uint64_t length);

// Whether the volume holding `path` has `needed` bytes free; unknown counts as enough.
bool has_free_space(const std::filesystem::path& path, std::uint64_t needed);

std::string describe_move_error(const std::error_code& error);
std::string describe_io_error(const std::error_code& error);
std::string describe_request_error(const std::string& error);

}  // namespace veltrane
