#include "core/installer/runner/zip_extraction.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/installer/runner/archive_download.hpp"
#include "core/installer/runner/progress.hpp"
#include "core/platform/file_descriptor.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"
#include "core/zip/archive_file.hpp"
#include "core/zip/entry_path.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kExtractStep = 3;
constexpr const char* kExtractingMessage = "Extracting archive...";
constexpr unsigned kMaxDefaultThreads = 8;
constexpr std::uint64_t kKibPerThread = 16 * 1024;

std::string system_text(int error_number) {
  return platform::error_text(std::error_code(error_number, std::generic_category()));
}

fs::path output_path(const fs::path& target, const std::string& relative) {
  return relative.empty() ? target : target / relative;
}

// Counts a chunk written and sends its "progress" event.
void report_chunk(ExtractionProgress& progress, std::uint64_t bytes) {
  progress.written += bytes;
  if (progress.total == 0) return;
  unsigned __int128 scaled = static_cast<unsigned __int128>(progress.written) * 100;
  auto percent =
      static_cast<std::uint8_t>(std::min<unsigned __int128>(scaled / progress.total, 100));
  emit_progress(progress.context, "progress", kExtractStep, kExtractingMessage, percent,
                compute_overall_percent(progress.context.total_steps, kExtractStep, percent));
}

enum class CopyOutcome { Done, Failed, Abandoned };

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::Done;
  std::string error;
};

// Creates (or truncates) the file and streams the entry's data into it chunk by chunk through
// `buffer`. on_chunk(n) follows every chunk written; abandon() is asked before every chunk.
template <typename OnChunk, typename Abandon>
CopyResult copy_entry_data(zip::EntryReader& reader, const fs::path& path,
                           std::vector<std::uint8_t>& buffer, OnChunk&& on_chunk, Abandon&& abandon,
                           std::atomic<bool>* created) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return {CopyOutcome::Failed, system_text(errno)};
  if (created != nullptr) created->store(true, std::memory_order_relaxed);
  for (;;) {
    if (abandon()) return {CopyOutcome::Abandoned, {}};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      auto n = reader.read(buffer.data() + filled, buffer.size() - filled);
      if (!n) return {CopyOutcome::Failed, n.error()};
      if (*n == 0) break;
      filled += *n;
    }
    if (filled == 0) break;
    if (int err = platform::write_all(fd.get(), buffer.data(), filled); err != 0)
      return {CopyOutcome::Failed, system_text(err)};
    on_chunk(filled);
  }
  if (int err = fd.close(); err != 0) return {CopyOutcome::Failed, system_text(err)};
  return {};
}

tl::expected<void, std::string> create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return tl::unexpected(platform::error_text(ec));
  return {};
}

// Opens entry i as the extractor does: without a password where it can, else with it.
tl::expected<zip::EntryReader, StepResult> open_for_extraction(zip::ZipArchive& archive,
                                                               std::size_t index,
                                                               const std::string& password) {
  auto plain = archive.open_entry(index);
  if (plain) {
    if (!plain->info().is_encrypted()) return std::move(*plain);
  } else if (!is_password_error(plain.error())) {
    return tl::unexpected(StepResult::failed(plain.error()));
  }
  if (password.empty())
    return tl::unexpected(StepResult::failed(kArchivePasswordRequiredForEntries));
  auto locked = archive.open_entry(index, password);
  if (!locked)
    return tl::unexpected(StepResult::failed(
        "Archive password is invalid or archive is unsupported: " + locked.error()));
  return std::move(*locked);
}

// Threads for an archive: as asked, else one per core (at most 8), one per 16 MiB of data and
// never more than there are entries. Every extra thread reads the central directory again.
unsigned thread_count(const ExtractionTuning& tuning, const zip::ZipArchive& archive) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) bytes += archive.entry(i).size / 1024;
  std::uint64_t wanted = tuning.threads;
  if (wanted == 0)
    wanted = std::min<std::uint64_t>({std::max(1u, std::thread::hardware_concurrency()),
                                      kMaxDefaultThreads, 1 + bytes / kKibPerThread});
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, archive.size()));
}

// Starts up to `count` threads running fn(t); fewer when the system refuses more.
template <typename Fn>
std::vector<std::jthread> start_threads(unsigned count, Fn fn) {
  std::vector<std::jthread> threads;
  try {
    for (unsigned t = 0; t < count; ++t) threads.emplace_back(fn, t);
  } catch (const std::system_error&) {
  }
  return threads;
}

// Handles on the archive for worker threads. Worker t takes handle t, made on first use by that
// worker: libzip reads the whole central directory for every handle, and that work does not
// run side by side (it converts every entry's time under the C library's time-zone lock), so
// the workers start on entries while the later handles are still being made. Handle 0 is made
// up front, so at least one worker always runs; without it there are no workers.
class HandlePool {
 public:
  HandlePool(const zip::ZipArchive& archive, unsigned count) : archive_(archive) {
    if (count < 2) return;
    auto first = archive.clone();
    if (!first) return;
    handles_.resize(count);
    tried_.assign(count, false);
    handles_[0].emplace(std::move(*first));
    tried_[0] = true;
  }

  unsigned size() const { return static_cast<unsigned>(handles_.size()); }

  // Worker t's handle, or null when it could not be made. Only worker t calls this for t.
  zip::ZipArchive* get(unsigned t) {
    if (!tried_[t]) {
      tried_[t] = true;
      if (auto clone = archive_.clone()) handles_[t].emplace(std::move(*clone));
    }
    return handles_[t] ? &*handles_[t] : nullptr;
  }

 private:
  const zip::ZipArchive& archive_;
  std::vector<std::optional<zip::ZipArchive>> handles_;
  std::vector<char> tried_;
};

// Every entry is opened once before anything is written, so that a missing or wrong password
// is reported first. Key derivation for AES entries is slow by design; with several handles the
// entries are opened on worker threads, and the result is that of the first failing entry.
tl::expected<std::uint64_t, StepResult> size_entries(zip::ZipArchive& archive, HandlePool& pool,
                                                     const std::string& password) {
  const std::size_t count = archive.size();
  std::vector<std::optional<StepResult>> failures(count);
  bool has_aes = false;
  for (std::size_t i = 0; i < count; ++i)
    has_aes = has_aes || archive.entry(i).encryption == zip::Encryption::Aes;

  bool parallel = false;
  if (has_aes && pool.size() > 1 && count > 1) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failure{count};
    auto work = [&](unsigned t) {
      zip::ZipArchive* handle = pool.get(t);
      if (handle == nullptr) return;
      for (;;) {
        std::size_t i = next.fetch_add(1);
        if (i >= count || i > first_failure.load()) return;
        try {
          auto opened = open_for_extraction(*handle, i, password);
          if (opened) continue;
          failures[i] = opened.error();
        } catch (const std::exception& e) {
          failures[i] = StepResult::failed(e.what());
        }
        std::size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
    };
    parallel = !start_threads(pool.size(), work).empty();  // joined here
  }
  if (!parallel) {
    for (std::size_t i = 0; i < count; ++i) {
      auto opened = open_for_extraction(archive, i, password);
      if (!opened) return tl::unexpected(opened.error());
    }
  }

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (failures[i]) return tl::unexpected(*failures[i]);
    std::uint64_t size = archive.entry(i).size;
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
  }
  return total;
}

// Where each entry goes, worked out from the names alone.
struct PlannedEntry {
  std::optional<std::string> path;  // safe relative path
  bool folder = false;
};

// The folders an entry needs: every parent of its path, its own path for a folder, and "" for
// the target itself.
std::vector<std::string> folders_of(const PlannedEntry& entry) {
  std::vector<std::string> folders{""};
  const std::string& path = *entry.path;
  for (std::size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
    folders.push_back(path.substr(0, pos));
  if (entry.folder && !path.empty()) folders.push_back(path);
  return folders;
}

// The leading entries that can be written side by side: up to the first entry that has no safe
// path or whose path is also used by an earlier entry (as a file, or a file where a folder is
// needed). Those, and everything after them, are written one by one.
std::size_t independent_prefix(const zip::ZipArchive& archive, std::vector<PlannedEntry>& plan) {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders{""};
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const zip::EntryInfo& info = archive.entry(i);
    PlannedEntry entry{zip::safe_relative_path(info.name), info.is_folder()};
    if (!entry.path) return i;
    std::vector<std::string> needed = folders_of(entry);
    for (const std::string& folder : needed)
      if (files.count(folder) != 0) return i;
    if (!entry.folder && (files.count(*entry.path) != 0 || folders.count(*entry.path) != 0))
      return i;
    folders.insert(needed.begin(), needed.end());
    if (!entry.folder) files.insert(*entry.path);
    plan.push_back(std::move(entry));
  }
  return archive.size();
}

// The path itself or its nearest ancestor that exists: where the target's volume is asked.
fs::path nearest_existing(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  if (ec) at = path;
  while (!fs::exists(at, ec) && at.has_relative_path()) at = at.parent_path();
  return at;
}

// Whether the target is missing or an empty folder, so nothing in it predates the extraction.
bool target_is_fresh(const fs::path& target, bool& existed) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(target, ec);
  existed = fs::exists(status);
  if (!existed) return !ec || ec == std::errc::no_such_file_or_directory;
  return fs::is_directory(status) && fs::is_empty(target, ec) && !ec;
}

// Writes the leading independent entries with one worker per handle. The calling thread walks
// the entries in order as a sequential extraction would: it checks the cancel flag before each
// one, sends the events of its chunks once they are written and stops at the first failure.
// Workers run ahead; whatever they wrote for entries past the point where the walk stopped is
// removed again, so the target ends as a sequential extraction would leave it.
class ParallelWriter {
 public:
  ParallelWriter(HandlePool& handles, const std::string& password, ExtractionProgress& progress,
                 std::vector<PlannedEntry>& plan, bool target_existed)
      : handles_(handles),
        password_(password),
        progress_(progress),
        plan_(plan),
        slots_(plan.size()),
        cancel_flag_(progress.context.cancel_flag),
        target_existed_(target_existed) {}

  struct Outcome {
    bool started = false;               // false: no worker could be started, nothing written
    std::optional<StepResult> stopped;  // the result when the walk stopped early
  };

  Outcome run() {
    Outcome outcome;
    std::optional<StepResult>& result = outcome.stopped;
    std::size_t stop = plan_.size();
    {
      std::vector<std::jthread> workers =
          start_threads(handles_.size(), [this](unsigned t) { work(t); });
      if (workers.empty()) return outcome;
      outcome.started = true;
      // Declared after the workers, so the workers are told to stop before they are joined,
      // however the walk ends.
      StopOnExit stop_workers{*this};
      for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (cancel_requested() || !claim(slots_[i])) {
          result = StepResult::cancelled();
          stop = i;
          break;
        }
        if (!follow(i)) {
          result = StepResult::failed(slots_[i].error);
          stop = i + 1;
          break;
        }
      }
    }
    if (result) undo_from(stop);
    return outcome;
  }

 private:
  struct StopOnExit {
    ParallelWriter& writer;
    ~StopOnExit() {
      writer.stop_.store(true);
      writer.publish();
    }
  };

  enum : std::uint8_t { kFree, kClaimed, kAbandoned };
  enum : std::uint8_t { kPending, kDone, kFailed, kGaveUp };

  struct Slot {
    std::atomic<std::uint8_t> claim{kFree};  // the walk claims an entry before waiting for it
    std::atomic<std::uint8_t> state{kPending};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> made_folders{false};
    std::atomic<bool> made_file{false};
    std::string error;  // set before state becomes kFailed
  };

  bool cancel_requested() const { return cancel_flag_ && cancel_flag_->load(); }

  void publish() {
    generation_.fetch_add(1);
    generation_.notify_all();
  }

  static bool claim(Slot& slot) {
    std::uint8_t expected = kFree;
    return slot.claim.compare_exchange_strong(expected, kClaimed);
  }

  // A worker gives an entry up only while the walk has not claimed it; after a cancel, a
  // failure or the end of the walk, no unclaimed entry is waited for.
  bool give_up(std::size_t index) {
    if (!(cancel_requested() || stop_.load() || index > fail_floor_.load())) return false;
    std::uint8_t expected = kFree;
    return slots_[index].claim.compare_exchange_strong(expected, kAbandoned);
  }

  // Sends the events of a claimed entry's chunks as they are written; false when it failed.
  bool follow(std::size_t index) {
    Slot& slot = slots_[index];
    following_.store(index);
    std::uint64_t reported = 0;
    for (;;) {
      std::uint32_t seen = generation_.load();
      std::uint8_t state = slot.state.load();
      std::uint64_t bytes = slot.bytes.load();
      for (; bytes - reported >= kExtractionBufferSize; reported += kExtractionBufferSize)
        report_chunk(progress_, kExtractionBufferSize);
      if (state != kPending) {
        if (bytes > reported) report_chunk(progress_, bytes - reported);
        return state == kDone;
      }
      generation_.wait(seen);
    }
  }

  void fail(std::size_t index, std::string error) {
    slots_[index].error = std::move(error);
    slots_[index].state.store(kFailed);
    std::size_t seen = fail_floor_.load();
    while (index < seen && !fail_floor_.compare_exchange_weak(seen, index)) {
    }
    publish();
  }

  void work(unsigned t) {
    zip::ZipArchive* handle = handles_.get(t);
    if (handle == nullptr) return;
    std::vector<std::uint8_t> buffer(kExtractionBufferSize, 0);
    for (;;) {
      std::size_t index = next_.fetch_add(1);
      if (index >= plan_.size()) return;
      bool go_on = false;
      try {
        go_on = write_one(*handle, index, buffer);
      } catch (const std::exception& e) {
        fail(index, e.what());
      }
      if (!go_on) return;
    }
  }

  // Writes entry `index`; false when this worker should take no further entries.
  bool write_one(zip::ZipArchive& handle, std::size_t index, std::vector<std::uint8_t>& buffer) {
    Slot& slot = slots_[index];
    if (give_up(index)) {
      slot.state.store(kGaveUp);
      publish();
      return false;
    }
    auto reader = open_for_extraction(handle, index, password_);
    if (!reader) {
      fail(index, reader.error().message);
      return false;
    }
    const PlannedEntry& entry = plan_[index];
    fs::path path = output_path(progress_.target, *entry.path);
    slot.made_folders.store(true);
    if (auto ok = create_folders(entry.folder ? path : path.parent_path()); !ok) {
      fail(index, ok.error());
      return false;
    }
    if (!entry.folder) {
      CopyResult copied = copy_entry_data(
          *reader, path, buffer,
          [&](std::size_t n) {
            slot.bytes.fetch_add(n);
            if (following_.load() == index) publish();
          },
          [&] { return give_up(index); }, &slot.made_file);
      if (copied.outcome == CopyOutcome::Failed) {
        fail(index, std::move(copied.error));
        return false;
      }
      if (copied.outcome == CopyOutcome::Abandoned) {
        slot.state.store(kGaveUp);
        publish();
        return false;
      }
    }
    slot.state.store(kDone);
    publish();
    return true;
  }

  // Removes the files and folders that exist only because workers ran past entry `stop`.
  void undo_from(std::size_t stop) {
    std::error_code ec;
    std::unordered_set<std::string> keep;
    if (target_existed_) keep.insert("");
    for (std::size_t i = 0; i < stop; ++i) {
      if (slots_[i].state.load() != kDone && !slots_[i].made_folders.load()) continue;
      for (std::string& folder : folders_of(plan_[i])) keep.insert(std::move(folder));
    }
    std::unordered_set<std::string> unneeded;
    for (std::size_t i = stop; i < plan_.size(); ++i) {
      if (slots_[i].made_file.load()) fs::remove(output_path(progress_.target, *plan_[i].path), ec);
      if (!slots_[i].made_folders.load()) continue;
      for (std::string& folder : folders_of(plan_[i]))
        if (keep.count(folder) == 0) unneeded.insert(std::move(folder));
    }
    // Deepest first, so that each folder is empty when its turn comes.
    std::vector<std::string> folders(unneeded.begin(), unneeded.end());
    auto depth = [](const std::string& f) {
      return f.empty() ? 0 : 1 + std::count(f.begin(), f.end(), '/');
    };
    std::sort(folders.begin(), folders.end(),
              [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& folder : folders) fs::remove(output_path(progress_.target, folder), ec);
  }

  HandlePool& handles_;
  const std::string& password_;
  ExtractionProgress& progress_;
  const std::vector<PlannedEntry>& plan_;
  std::vector<Slot> slots_;
  CancelFlag cancel_flag_;
  bool target_existed_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> fail_floor_{std::numeric_limits<std::size_t>::max()};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> following_{std::numeric_limits<std::size_t>::max()};
  std::atomic<std::uint32_t> generation_{0};  // bumped whenever a worker has news for the walk
};

}  // namespace

bool is_password_error(std::string_view text) {
  std::string lowered = text::ascii_lower(text::trim(text));
  return text::contains(lowered, "password required") || text::contains(lowered, "encrypted") ||
         text::contains(lowered, "unable to decrypt");
}

StepResult write_zip_entry(ZipEntry& entry, ExtractionProgress& progress) {
  if (!entry.safe_path)
    return StepResult::failed("Blocked path traversal in zip entry: " + entry.info.name);
  fs::path path = output_path(progress.target, *entry.safe_path);
  if (entry.info.is_folder()) {
    if (auto ok = create_folders(path); !ok) return StepResult::failed(ok.error());
    return StepResult::ok();
  }
  // A file entry whose name comes to the target itself ("", ".", "a/..") must not become the
  // target: the folder is made, and the file fails on it as on any folder in its place.
  const fs::path folder = entry.safe_path->empty() ? path : path.parent_path();
  if (auto ok = create_folders(folder); !ok) return StepResult::failed(ok.error());
  CopyResult copied = copy_entry_data(
      entry.reader, path, progress.buffer, [&](std::size_t n) { report_chunk(progress, n); },
      [] { return false; }, nullptr);
  if (copied.outcome != CopyOutcome::Done) return StepResult::failed(copied.error);
  return StepResult::ok();
}

StepResult extract_zip_archive(OperationContext& ctx, const fs::path& archive,
                               const fs::path& target) {
  return extract_zip_archive(ctx, archive, target, ExtractionTuning{});
}

StepResult extract_zip_archive(OperationContext& ctx, const fs::path& archive,
                               const fs::path& target, const ExtractionTuning& tuning) {
  if (ctx.cancel_requested()) return StepResult::cancelled();
  auto file = zip::ArchiveFile::open(archive);
  if (!file) return StepResult::failed(file.error());
  auto opened = zip::ZipArchive::open(*file);
  if (!opened) return StepResult::failed("Failed to open zip archive: " + opened.error());
  zip::ZipArchive& zip = *opened;
  const std::string password(text::trim(ctx.settings().archivePassword));

  HandlePool pool(zip, thread_count(tuning, zip));

  auto total = size_entries(zip, pool, password);
  if (!total) return total.error();
  // No entry may write more than its stated size, so an archive whose stated sizes do not fit
  // on the target's volume would only fill it: it fails before anything is written.
  if (!has_free_space(nearest_existing(target), *total)) return StepResult::failed(kNotEnoughSpace);

  ExtractionProgress progress{target, std::vector<std::uint8_t>(kExtractionBufferSize, 0), 0,
                              *total, ctx};
  std::size_t next = 0;
  bool target_existed = false;
  if (pool.size() > 1 && target_is_fresh(target, target_existed)) {
    std::vector<PlannedEntry> plan;
    std::size_t prefix = independent_prefix(zip, plan);
    if (prefix > 1) {
      ParallelWriter writer(pool, password, progress, plan, target_existed);
      ParallelWriter::Outcome outcome = writer.run();
      if (outcome.stopped) return *outcome.stopped;
      if (outcome.started) next = prefix;
    }
  }

  for (std::size_t i = next; i < zip.size(); ++i) {
    if (ctx.cancel_requested()) return StepResult::cancelled();
    auto reader = open_for_extraction(zip, i, password);
    if (!reader) return reader.error();
    const zip::EntryInfo& info = zip.entry(i);
    ZipEntry entry{info, zip::safe_relative_path(info.name), *reader};
    StepResult written = write_zip_entry(entry, progress);
    if (!written.is_ok()) return written;
  }
  return StepResult::ok();
}

}  // namespace veltrane
