// Times one download of a link in one mode of the download step and reports its peak memory.
//   download_bench streamed|segmented <url> <output folder>
// Prints "seconds=<s> bytes=<n> max_rss_mib=<m>" on success.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/installer/runner/archive_download.hpp"
#include "core/installer/runner/online_version.hpp"
#include "core/installer/runner/segmented_download.hpp"
#include "tests/support/operation_context.hpp"

namespace fs = std::filesystem;
using namespace veltrane;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s streamed|segmented <url> <output folder>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string url = argv[2];
  const fs::path out = argv[3];
  // Both modes write into the part file first and end with it renamed to modpack.zip.
  const fs::path part = out / "modpack.zip.part";
  const fs::path archive = out / "modpack.zip";

  InstallerSettings settings;
  settings.minecraftDir = out.string();
  settings.downloadTimeoutSec = 60;
  OperationContext ctx = testing::make_operation_context({.settings = settings});

  // The timing includes building the client and, in segmented mode, the HEAD probe.
  auto start = std::chrono::steady_clock::now();
  auto client = build_http_client(settings, true);
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().c_str());
    return 1;
  }
  tl::expected<void, std::string> result;
  if (mode == "streamed") {
    auto response = client->get(url);
    if (!response || !response->is_success()) {
      std::fprintf(stderr, "GET failed\n");
      return 1;
    }
    auto length = response->content_length();
    // A missing Content-Length passes 0 with length_known false. download_streamed also checks the
    // zip before renaming.
    result =
        download_streamed(ctx, *response, part, archive, length.value_or(0), length.has_value());
  } else if (mode == "segmented") {
    ArchiveProbe probe = probe_archive_url(*client, url);
    // Unlike the step itself, this mode does not fall back to streaming.
    if (!probe.length || !probe.ranges) {
      std::fprintf(stderr, "the server announces no length or no ranges\n");
      return 1;
    }
    result = download_segmented(ctx, *client, url, part, *probe.length);
    if (result) {
      std::error_code ec;
      // The rename here is done without the zip check that the streamed mode applies.
      fs::rename(part, archive, ec);
      if (ec) result = tl::unexpected(describe_move_error(ec));
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::error_code ec;
  // A file_size error leaves the size at the largest uintmax_t value; ru_maxrss is read as KiB, so
  // dividing by 1024 gives MiB.
  std::printf("seconds=%.3f bytes=%ju max_rss_mib=%.1f\n", seconds,
              static_cast<std::uintmax_t>(fs::file_size(archive, ec)),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
