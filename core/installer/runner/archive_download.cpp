/*
 * Step 2 of an install: gets the modpack archive into a new run folder, either by copying a local
 * archive or by downloading from each candidate link in turn until one succeeds. Each link is
 * first probed with HEAD. When the length is known the free space is checked, and when the server
 * allows ranges and the file is long enough a segmented download is tried. Otherwise, or when that
 * attempt fails, a streamed GET fills a part file. A finished part file must open as a zip before
 * it is renamed to the archive. The run folder and the archive path are written to the saved
 * progress state as soon as each is known.
 */
#include "core/installer/runner/archive_download.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "core/installer/runner/online_version.hpp"
#include "core/installer/runner/progress.hpp"
#include "core/installer/runner/segmented_download.hpp"
#include "core/installer/runner/step_frame.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/numbers.hpp"
#include "core/text/unicode.hpp"
#include "core/zip/zip_archive.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// An empty value passes; any control character other than tab, and any byte above 126, fails the
// whole value.
bool printable_header(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

void send_step_event(OperationContext& ctx, std::string_view message) {
  // Always reports step 2 at 100 percent, so it is sent only once the archive is in place.
  emit_progress(ctx, "progress", 2, message, 100, compute_overall_percent(ctx.total_steps, 2, 100));
}

// The archive path is kept both in the context and in the saved progress state, and it is saved at
// once.
void record_archive(OperationContext& ctx, const fs::path& archive) {
  ctx.archive_path = archive;
  ctx.progress_state["archive_path"] = platform::path_text(archive);
  save_progress_state(ctx);
}

void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Whether the file opens as a zip archive: its end record and central directory only, which
// needs no password. The error is the reader's text.
tl::expected<void, std::string> check_zip_archive(const fs::path& file) {
  auto opened = zip::ArchiveFile::open(file);
  if (!opened) return tl::unexpected(opened.error());
  auto archive = zip::ZipArchive::open(*opened);
  if (!archive) return tl::unexpected(archive.error());
  return {};
}

// Turns a finished part file into the archive once it opens as a zip; an existing archive is
// replaced. On a failure the part file is deleted: nothing reads a partial file again.
tl::expected<void, std::string> deliver_archive(const fs::path& part, const fs::path& archive) {
  // The zip check runs before the rename, so a file that is not a zip never takes the archive's
  // name.
  if (auto checked = check_zip_archive(part); !checked) {
    remove_quietly(part);
    return checked;
  }
  std::error_code ec;
  fs::rename(part, archive, ec);
  if (ec) {
    remove_quietly(part);
    return tl::unexpected(describe_move_error(ec));
  }
  return {};
}

tl::expected<net::Response, std::string> send_get(const net::Client& client,
                                                  const std::string& url) {
  auto response = client.get(url);
  if (!response) return tl::unexpected(describe_request_error(response.error()));
  // A non-success status becomes an error such as "HTTP 404 ..." with the body left unread.
  if (!response->is_success()) return tl::unexpected("HTTP " + response->status_text());
  return response;
}

// Segmented mode for one link: the archive in place, the error "Cancelled by user", or
// nothing when it failed otherwise and the link falls back to the streamed mode.
std::optional<tl::expected<void, std::string>> try_segmented(
    OperationContext& ctx, const net::Client& client, const std::string& url, const fs::path& part,
    const fs::path& archive, std::uint64_t length) {
  log_message(ctx, "Using accelerated segmented download.");
  auto segmented = download_segmented(ctx, client, url, part, length);
  if (segmented) return deliver_archive(part, archive);
  // Only a cancel is final. Any other segmented failure gives nullopt, so the caller goes on to a
  // plain GET of the same link.
  if (segmented.error() == kCancelledByUser) return tl::unexpected(segmented.error());
  log_message(ctx, "Accelerated download unavailable (" + segmented.error() +
                       "). Falling back to standard mode.");
  return std::nullopt;
}

// Tries one link: the archive in place, or the link's error.
tl::expected<void, std::string> download_link(OperationContext& ctx, const net::Client& client,
                                              const std::string& url, const fs::path& run_dir,
                                              const fs::path& part, const fs::path& archive,
                                              bool& space_failure) {
  // Reset for each link, so a space failure on an earlier link does not hide this link's error
  // log.
  space_failure = false;
  ArchiveProbe probe = probe_archive_url(client, url);
  std::uint64_t length = probe.length.value_or(0);
  bool known = probe.length.has_value();

  if (known) {
    // Caps the margin so the sum cannot wrap: when length is max minus 10, at most 10 is added and
    // the sum is exactly the maximum.
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - length;
    // An unknown length skips this check, and has_free_space counts an unknown amount of free
    // space as enough.
    if (!has_free_space(run_dir, length + std::min(kFreeSpaceMargin, room))) {
      log_message(ctx, kNotEnoughSpace);
      space_failure = true;
      return tl::unexpected(std::string(kNotEnoughSpace));
    }
  }

  // The first segmented attempt needs all three of these: a length from HEAD, ranges announced by
  // HEAD, and at least kSegmentedMinLength bytes.
  if (known && probe.ranges && length >= kSegmentedMinLength) {
    if (auto done = try_segmented(ctx, client, url, part, archive, length)) return *done;
  }

  auto response = send_get(client, url);
  if (!response) return tl::unexpected(response.error());
  // A length in the GET answer replaces the one from HEAD, or supplies one HEAD did not give.
  if (auto announced = response->content_length()) {
    length = *announced;
    known = true;
  }

  // A second chance, only when HEAD did not announce ranges but the GET answer does. A link whose
  // first segmented try already fell back never reaches this branch.
  if (!probe.ranges && announces_ranges(response->header("accept-ranges")) && known &&
      length >= kSegmentedMinLength) {
    // The open answer is released before the segmented attempt; if that attempt falls back, a
    // fresh GET is needed because this one was dropped.
    response = tl::unexpected(std::string());  // drops the answer unread
    if (auto done = try_segmented(ctx, client, url, part, archive, length)) return *done;
    response = send_get(client, url);
    if (!response) return tl::unexpected(response.error());
  }

  // The length passed here is the GET's when it announced one, else HEAD's, else 0 with known
  // false.
  return download_streamed(ctx, *response, part, archive, length, known);
}

}  // namespace

namespace {

StepResult download_archive_body(OperationContext& ctx) {
  // Each call gets a new run folder, and work_dir is saved before any file is written into it.
  auto run_dir = new_run_dir();
  if (!run_dir) return StepResult::failed(run_dir.error());
  ctx.work_dir = *run_dir;
  ctx.progress_state["work_dir"] = platform::path_text(*run_dir);
  save_progress_state(ctx);
  const fs::path archive = *run_dir / kArchiveFileName;
  const fs::path part = *run_dir / kPartialDownloadName;

  const InstallerSettings& settings = ctx.settings();
  std::string local(text::trim(settings.localArchivePath));
  // The path is trimmed; if it names no existing file, the step quietly falls back to the links.
  if (!local.empty() && platform::is_file(local)) {
    if (auto copied = copy_file(fs::path(local), archive); !copied)
      return StepResult::failed(copied.error());
    record_archive(ctx, archive);
    log_message(ctx, "Copied local archive to " + platform::path_text(archive));
    send_step_event(ctx, "Archive ready.");
    return StepResult::ok();
  }

  auto links = collect_candidate_urls(settings.modpackUrl, settings.modpackUrls);
  if (links.empty())
    return StepResult::failed("No modpack URL configured and no local archive selected.");
  auto client = build_http_client(settings, true);
  if (!client) return StepResult::failed(client.error());

  std::string last_error;
  for (const auto& url : links) {
    // Checked before each link. A cancel during a download ends that link with an error, and the
    // next check turns it into a cancelled step.
    if (ctx.cancel_requested()) return StepResult::cancelled();
    log_message(ctx, "Downloading archive from " + url + " .");
    bool space_failure = false;
    auto done = download_link(ctx, *client, url, *run_dir, part, archive, space_failure);
    if (done) {
      record_archive(ctx, archive);
      log_message(ctx, "Downloaded archive to " + platform::path_text(archive));
      send_step_event(ctx, "Download complete.");
      return StepResult::ok();
    }
    last_error = done.error();
    // A space failure was already logged as kNotEnoughSpace, so it is not logged a second time.
    if (!space_failure) log_message(ctx, "Download from " + url + " failed: " + last_error);
  }
  // Covers a cancel during the last link, which would otherwise be reported as a failure.
  if (ctx.cancel_requested()) return StepResult::cancelled();
  // Only the last link's error is reported; earlier links' errors appear only in the log.
  return StepResult::failed("Failed to download archive: " + last_error);
}

}  // namespace

StepResult download_archive(OperationContext& ctx) {
  // The body runs inside the frame for step 2.
  return run_framed_step(ctx, 2, [&] { return download_archive_body(ctx); });
}

ArchiveProbe probe_archive_url(const net::Client& client, const std::string& url) {
  ArchiveProbe probe;
  auto response = client.head(url);
  // A failed HEAD gives neither a length nor ranges; the caller still tries a GET.
  if (!response) return probe;
  if (auto value = response->header("content-length"))
    probe.length = parse_announced_length(*value);
  probe.ranges = announces_ranges(response->header("accept-ranges"));
  return probe;
}

std::optional<std::uint64_t> parse_announced_length(std::string_view value) {
  if (!printable_header(value)) return std::nullopt;
  // One leading plus is accepted, so "+1024" gives 1024.
  if (value.starts_with('+')) value.remove_prefix(1);
  return text::parse_decimal(value);
}

bool announces_ranges(const std::optional<std::string>& value) {
  // Case-insensitive substring match: "Bytes" or "none, bytes" count as announcing ranges, while
  // "none" or a missing header do not.
  return value && printable_header(*value) && text::contains(text::ascii_lower(*value), "bytes");
}

namespace {

// Writes the body into the part file up to its end; the cancel flag is checked before each read.
// A body that runs past the announced length stops there, with at most the piece at hand
// written beyond it.
tl::expected<void, std::string> stream_into_part(OperationContext& ctx, net::Response& response,
                                                 const fs::path& part, std::uint64_t length,
                                                 bool known) {
  if (part.has_parent_path()) {
    if (auto made = ensure_dir(part.parent_path()); !made) return made;
  }
  auto file = BufferedFile::create(part, kStreamWriteBuffer);
  if (!file) return tl::unexpected(file.error());

  // The pieces go to the file while they are still in the processor's cache.
  auto overlong = [&] { return known && response.received_bytes() > length; };
  std::optional<std::string> stop;
  auto write_piece = [&](const char* data, std::size_t size) {
    if (overlong()) {
      stop = overlong_body_error(length);
    } else if (auto written = file->write(data, size); !written) {
      stop = written.error();
    }
    // Returning false stops read_into, and stop holds the reason.
    return !stop;
  };

  DownloadProgress progress(known ? std::optional<std::uint64_t>(length) : std::nullopt,
                            Clock::now());
  std::uint64_t done = 0;
  for (;;) {
    if (ctx.cancel_requested()) return tl::unexpected(std::string(kCancelledByUser));
    auto n = response.read_into(kStreamReadSize, write_piece);
    // Checked before the read result, so an overlong body or a write error is reported instead of
    // any read error.
    if (stop) return tl::unexpected(*stop);
    if (!n) return tl::unexpected(n.error());
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    if (overlong()) return tl::unexpected(overlong_body_error(length));
    done += *n;
    // update gives a tick only when one is due, and it carries a total only when the length is
    // known.
    if (auto tick = progress.update(done, Clock::now())) emit_download_progress(ctx, *tick);
  }
  // Buffered bytes reach the disk only here, so a flush failure fails the download.
  return file->flush();
}

}  // namespace

tl::expected<void, std::string> download_streamed(OperationContext& ctx, net::Response& response,
                                                  const fs::path& part, const fs::path& archive,
                                                  std::uint64_t length, bool length_known) {
  // An announced length of 0 counts as unknown, which turns off the overlong check for that body.
  bool known = length_known && length > 0;
  if (auto streamed = stream_into_part(ctx, response, part, length, known); !streamed) {
    // The part file is deleted on every streaming failure, a cancel included.
    remove_quietly(part);
    return streamed;
  }
  return deliver_archive(part, archive);
}

std::string overlong_body_error(std::uint64_t length) {
  return "The server sent more than the " + std::to_string(length) + " bytes it announced";
}

bool has_free_space(const fs::path& path, std::uint64_t needed) {
  auto free = platform::free_space(path);
  // When the free space cannot be read, it counts as enough.
  return !free || *free >= needed;
}

std::string describe_move_error(const std::error_code& error) {
  return "Failed to move downloaded file into place: " + platform::error_text(error);
}

// Unlike the other describers, this one adds no prefix to the platform's error text.
std::string describe_io_error(const std::error_code& error) { return platform::error_text(error); }

std::string describe_request_error(const std::string& error) {
  return "HTTP request failed: " + error;
}

}  // namespace veltrane
