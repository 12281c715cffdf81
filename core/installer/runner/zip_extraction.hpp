// Install step 3's extractor: unpacks the pack's zip archive into a folder, opening entries
// without a password where it can and with the archive password where it must, keeping every
// entry below the folder and reporting a "progress" event after every 64 KiB chunk written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/installer/runner/operation_context.hpp"
#include "core/zip/zip_archive.hpp"

namespace veltrane {

inline constexpr std::size_t kExtractionBufferSize = 64 * 1024;

inline constexpr const char* kArchivePasswordRequiredForEntries =
    "Archive password is required for encrypted entries.";

// Handed from extract_zip_archive to write_zip_entry for every entry.
struct ExtractionProgress {
  std::filesystem::path target;
  std::vector<std::uint8_t> buffer;  // kExtractionBufferSize zero bytes, reused for every entry
  std::uint64_t written = 0;         // bytes written so far over all entries
  std::uint64_t total = 0;           // uncompressed size of all entries
  OperationContext& context;
};

// One open entry as the writer sees it.
struct ZipEntry {
  const zip::EntryInfo& info;
  std::optional<std::string> safe_path;  // below the target folder, or none
  zip::EntryReader& reader;
};

// How many threads an extraction may use: 0 picks one per core (at most 8), 1 keeps all work
// on the calling thread.
struct ExtractionTuning {
  unsigned threads = 0;
};

// Unpacks `archive` into `target`: Ok, Cancelled ("Cancelled by user") or Failed(message).
// Reads the cancel flag, the archive password and total_steps of the context and sends its
// events through it; changes nothing else in it. The target and the folders below it are
// created as entries need them; an archive whose stated sizes exceed the free space of the
// target's volume fails with kNotEnoughSpace before anything is written. Files are written on
// worker threads when the target starts out empty; events, cancel checks, results and the
// files left behind are those of writing the entries one after another on the calling thread,
// and all threads end before it returns.
StepResult extract_zip_archive(OperationContext& ctx, const std::filesystem::path& archive,
                               const std::filesystem::path& target);
StepResult extract_zip_archive(OperationContext& ctx, const std::filesystem::path& archive,
                               const std::filesystem::path& target, const ExtractionTuning& tuning);

// Writes one entry below progress.target, sending a "progress" event per chunk written:
// Ok or Failed(message). Times, attributes and permissions in the archive are not applied.
StepResult write_zip_entry(ZipEntry& entry, ExtractionProgress& progress);

// Whether a reader's text says an entry needs a (different) password to be opened.
bool is_password_error(std::string_view text);

}  // namespace veltrane
