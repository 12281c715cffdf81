#include "core/installer/runner/folder_steps.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/installer/runner/progress.hpp"
#include "core/installer/runner/step_frame.hpp"
#include "core/installer/utils/file_helpers.hpp"
#include "core/installer/utils/time_text.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;
using platform::path_text;

namespace {

constexpr std::uint8_t kCopyStep = 6;
constexpr std::uint8_t kOptionsStep = 8;
constexpr std::uint8_t kVersionStep = 9;
constexpr std::uint8_t kCleanupStep = 10;

void progress_event(OperationContext& ctx, std::uint8_t step, std::string_view message,
                    std::uint8_t percent) {
  emit_progress(ctx, "progress", step, message, percent,
                compute_overall_percent(ctx.total_steps, step, percent));
}

// A backup folder name that is not taken yet: "{name}_backup_{time}", and only if a folder of
// that name exists already (two backups within one second), a counter after it, so an earlier
// backup is never merged into or overwritten.
fs::path free_backup_path(const fs::path& game, const std::string& name) {
  std::string base = name + "_backup_" + compact_timestamp();
  fs::path candidate = game / base;
  for (int n = 2; platform::path_exists(candidate); ++n)
    candidate = game / (base + "_" + std::to_string(n));
  return candidate;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

bool is_plain_file(fs::file_status st) {
  return st.type() != fs::file_type::directory && st.type() != fs::file_type::symlink;
}

std::uint64_t entry_size(const fs::directory_entry& entry) {
  std::error_code ec;
  std::uintmax_t size = entry.file_size(ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// What the copy step has done so far and when it last told the page.
class CopyProgress {
 public:
  using Clock = std::chrono::steady_clock;

  CopyProgress(std::uint64_t total_files, std::uint64_t total_bytes)
      : total_files_(total_files),
        total_bytes_(total_bytes),
        last_event_(Clock::now() - std::chrono::milliseconds(120)) {}

  // Counts one copied file and sends "Copying files..." when the shown percent rose enough.
  void file_copied(OperationContext& ctx, std::uint64_t size) {
    copied_files_ = saturating_add(copied_files_, 1);
    copied_bytes_ = saturating_add(copied_bytes_, size);
    std::uint64_t percent = 100;
    if (total_bytes_ > 0)
      percent = saturating_mul(copied_bytes_, 100) / total_bytes_;
    else if (total_files_ > 0)
      percent = saturating_mul(copied_files_, 100) / total_files_;
    auto shown = static_cast<std::uint8_t>(std::min<std::uint64_t>(percent, 100));
    auto now = Clock::now();
    bool worth_telling = percent >= 100 || shown >= last_shown_ + 2 ||
                         now - last_event_ >= std::chrono::milliseconds(40);
    if (shown > last_shown_ && worth_telling) {
      progress_event(ctx, kCopyStep, "Copying files...", shown);
      last_event_ = now;
      last_shown_ = shown;
    }
  }

 private:
  std::uint64_t total_files_, total_bytes_;
  std::uint64_t copied_files_ = 0, copied_bytes_ = 0;
  std::uint8_t last_shown_ = 0;
  Clock::time_point last_event_;
};

// One file of the copy step: where from, where to, its size, and once done, how it went.
struct CopyJob {
  fs::path source, target, rel;
  std::uint64_t size = 0;
  tl::expected<void, std::string> result;
};

// Runs the copy step's file copies, inline or on a few helper threads, and hands the finished
// ones back to the calling thread in the order they were added, so the counts, events and the
// first failure are the same as when copying one file after the other. At most a small window
// of copies is in flight. The threads are joined when the copier goes; copies not yet started
// then are dropped, the ones running are finished.
class FileCopier {
 public:
  // Called on the calling thread for each finished copy in order; false stops the step.
  using OnDone = std::function<bool(const CopyJob&)>;

  explicit FileCopier(unsigned threads) : window_(threads * 4) {
    if (threads < 2) return;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  ~FileCopier() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
  }  // workers_ join here, after the flag is set

  // Copies or queues one file; first hands back finished copies while the window is full.
  bool add(CopyJob job, const OnDone& on_done) {
    if (workers_.empty()) {
      job.result = copy_file(job.source, job.target);
      return on_done(job);
    }
    while (in_flight_.size() >= window_)
      if (!hand_back_oldest(on_done)) return false;
    auto owned = std::make_unique<Slot>(std::move(job));
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(owned.get());
    }
    in_flight_.push_back(std::move(owned));
    work_ready_.notify_one();
    return true;
  }

  // Hands back every copy still in flight, in order.
  bool finish(const OnDone& on_done) {
    while (!in_flight_.empty())
      if (!hand_back_oldest(on_done)) return false;
    return true;
  }

 private:
  struct Slot {
    explicit Slot(CopyJob j) : job(std::move(j)) {}
    CopyJob job;
    bool done = false;  // guarded by mutex_
  };

  bool hand_back_oldest(const OnDone& on_done) {
    std::unique_ptr<Slot> oldest = std::move(in_flight_.front());
    in_flight_.pop_front();
    {
      std::unique_lock lock(mutex_);
      job_done_.wait(lock, [&] { return oldest->done; });
    }
    return on_done(oldest->job);
  }

  void work() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      slot->job.result = copy_file(slot->job.source, slot->job.target);
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
      }
      job_done_.notify_all();
    }
  }

  const size_t window_;
  std::deque<std::unique_ptr<Slot>> in_flight_;  // the calling thread's, in order
  std::mutex mutex_;
  std::condition_variable work_ready_, job_done_;
  std::deque<Slot*> queue_;  // not started yet
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// Helper threads for the copy step: a few, since the copies are mostly the kernel's memory
// work; none when ioThrottleMs asks for a pause after each file.
unsigned copy_threads(const InstallerSettings& settings) {
  if (settings.ioThrottleMs > 0) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// Files and bytes below the pack folders of the extracted archive.
std::pair<std::uint64_t, std::uint64_t> measure_pack_folders(const fs::path& extracted) {
  std::uint64_t files = 0, bytes = 0;
  for (const char* name : PACK_FOLDERS) {
    // One walk gives both: the files it sees are those count_files counts.
    platform::walk_tree(extracted / name,
                        [&](const fs::directory_entry& entry, fs::file_status st) {
                          if (!is_plain_file(st)) return true;
                          files = saturating_add(files, 1);
                          bytes = saturating_add(bytes, entry_size(entry));
                          return true;
                        });
  }
  return {files, bytes};
}

}  // namespace

StepResult backup_existing_folders(OperationContext& ctx) {
  const std::uint8_t step = ctx.current_step;
  emit_progress(ctx, "progress", step, "Backing up existing folders...", std::nullopt,
                compute_overall_percent(ctx.total_steps, step, 0));
  const fs::path game = ctx.game_dir();
  for (const char* name : PACK_FOLDERS) {
    if (ctx.cancel_requested()) return StepResult::cancelled();
    fs::path source = game / name;
    if (!platform::is_dir(source)) continue;
    fs::path backup = free_backup_path(game, name);
    if (auto moved = move_dir(source, backup); !moved)
      return StepResult::failed("Failed to back up " + std::string(name) + ": " + moved.error());
    log_message(ctx, "Backed up " + std::string(name) + " -> " + path_text(backup));
  }
  progress_event(ctx, step, "Backup complete.", 100);
  return StepResult::ok();
}

StepResult copy_new_files(OperationContext& ctx) {
  if (!ctx.extracted_dir) return StepResult::failed("Nothing extracted to copy");
  const fs::path extracted = *ctx.extracted_dir;
  const fs::path game = ctx.game_dir();
  if (auto made = ensure_dir(game); !made) return StepResult::failed(made.error());

  auto [total_files, total_bytes] = measure_pack_folders(extracted);
  CopyProgress progress(total_files, total_bytes);
  const auto throttle = std::chrono::milliseconds(std::max(0, ctx.settings().ioThrottleMs));
  FileCopier copier(copy_threads(ctx.settings()));

  for (const char* name : PACK_FOLDERS) {
    if (ctx.cancel_requested()) return StepResult::cancelled();
    fs::path source = extracted / name;
    if (!platform::is_dir(source)) continue;
    fs::path target_root = game / name;
    if (auto made = ensure_dir(target_root); !made) return StepResult::failed(made.error());

    std::optional<StepResult> stop;
    auto on_done = [&](const CopyJob& job) {
      if (!job.result) {
        stop =
            StepResult::failed("Failed to copy " + path_text(job.rel) + ": " + job.result.error());
        return false;
      }
      progress.file_copied(ctx, job.size);
      if (throttle.count() > 0) std::this_thread::sleep_for(throttle);
      return true;
    };
    platform::walk_tree(source, [&](const fs::directory_entry& entry, fs::file_status st) {
      if (ctx.cancel_requested()) {
        stop = StepResult::cancelled();
        return false;
      }
      if (!is_plain_file(st)) return true;
      fs::path rel = entry.path().lexically_relative(source);
      if (rel.empty() || *rel.begin() == "..") return true;
      fs::path target = target_root / rel;
      return copier.add({entry.path(), std::move(target), std::move(rel), entry_size(entry), {}},
                        on_done);
    });
    if (!stop) copier.finish(on_done);
    if (stop) return *stop;
    log_message(ctx, "Copied " + std::string(name));
  }
  progress_event(ctx, kCopyStep, "Copy complete.", 100);
  return StepResult::ok();
}

namespace {
StepResult overwrite_options_body(OperationContext& ctx) {
  if (!ctx.extracted_dir) return StepResult::failed("Nothing extracted");

  static constexpr std::pair<const char*, const char*> kOptionsFiles[] = {
      {"options.txt", "Failed to write options.txt"},
      {"servers.dat", "Failed to write servers.dat"}};
  bool any_copied = false;
  for (const auto& [file, failure] : kOptionsFiles) {
    fs::path source = *ctx.extracted_dir / file;
    if (!platform::is_file(source)) continue;
    if (!copy_file(source, ctx.game_dir() / file)) return StepResult::failed(failure);
    log_message(ctx, std::string(file) + " overwritten");
    any_copied = true;
  }
  if (!any_copied) log_message(ctx, "No options files found in archive; skipping.");
  progress_event(ctx, kOptionsStep, "Options updated.", 100);
  return StepResult::ok();
}
}  // namespace

StepResult overwrite_options(OperationContext& ctx) {
  return run_framed_step(ctx, kOptionsStep, [&] { return overwrite_options_body(ctx); });
}

namespace {
StepResult record_installed_version_body(OperationContext& ctx) {
  std::string_view version = text::trim(ctx.online_version);
  if (!version.empty()) {
    if (auto written = write_version_marker(ctx.settings().minecraftDir, version); !written)
      return StepResult::failed(written.error());
    log_message(ctx, std::string("Wrote ") + VERSION_MARKER_FILES[0] + " = " +
                         display_version(ctx.online_version, ctx.settings().archiveChannel));
  }
  progress_event(ctx, kVersionStep, "Version marker written.", 100);
  return StepResult::ok();
}
}  // namespace

StepResult record_installed_version(OperationContext& ctx) {
  return run_framed_step(ctx, kVersionStep, [&] { return record_installed_version_body(ctx); });
}

StepResult cleanup_temporary_files(OperationContext& ctx) {
  begin_step(ctx, kCleanupStep, INSTALL_STEPS[kCleanupStep - 1]);
  std::error_code ec;
  if (ctx.extracted_dir) fs::remove_all(*ctx.extracted_dir, ec);
  if (ctx.archive_path) fs::remove(*ctx.archive_path, ec);
  if (ctx.work_dir) {
    fs::remove(*ctx.work_dir / kPartialDownloadName, ec);
    fs::remove_all(*ctx.work_dir, ec);
  }
  remove_work_root();
  remove_progress_state(ctx.game_dir());
  log_message(ctx, "Temporary files cleaned up");
  emit_progress(ctx, "progress", kCleanupStep, "Cleanup complete.", 100, 100);
  return StepResult::ok();
}

}  // namespace veltrane
