// The accelerated mode of the download step: one link split into 2 to 8 byte ranges, fetched in
// parallel, each worker writing its range in place into the part file. Also the pieces this mode
// shares with the streamed mode: the progress rule, buffered file writing.
//
// Writing in place, rather than into one file per segment joined afterwards, spares a second
// copy of the whole archive: the join took longer than a fast download itself and needed twice
// the archive's size on disk at its peak, more than the download step checks for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/installer/runner/operation_context.hpp"
#include "core/net/http_client.hpp"
#include "core/platform/file_descriptor.hpp"

namespace veltrane {

inline constexpr const char* kDownloadingArchive = "Downloading archive...";
inline constexpr const char* kWorkerDisconnected = "Download worker disconnected unexpectedly.";
inline constexpr std::size_t kSegmentReadBuffer = 1'048'576;
inline constexpr std::size_t kSegmentWriteBuffer = 2'097'152;
inline constexpr std::chrono::milliseconds kSegmentWaitTurn{90};

// ---- Progress rule of a transfer ----

// Decides when a transfer sends a "Downloading archive..." event. With a known length: the first
// chunk, then a rise of at least 1 percent once 55 ms have passed, or of 3 percent at once; the
// percent never exceeds 99. Without a length: every 160 ms.
class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  struct Tick {
    std::optional<std::uint8_t> percent;  // absent when the length is unknown
  };

  DownloadProgress(std::optional<std::uint64_t> length, Clock::time_point start);

  // Called after each chunk with the bytes done so far; an event to send, or nothing.
  std::optional<Tick> update(std::uint64_t done, Clock::time_point now);

 private:
  std::optional<std::uint64_t> length_;
  bool first_ = true;
  unsigned last_percent_ = 0;
  Clock::time_point last_event_;
};

// Sends the "Downloading archive..." event of step 2 for a tick.
void emit_download_progress(OperationContext& ctx, const DownloadProgress::Tick& tick);

// ---- Buffered file writing ----

// A file written through a buffer of fixed size, from its start or from a given offset. Errors
// are the system's texts. Dropping it closes the file without flushing.
class BufferedFile {
 public:
  // Creates the file, or truncates an existing one, and writes from its start.
  static tl::expected<BufferedFile, std::string> create(const std::filesystem::path& path,
                                                        std::size_t buffer_size);
  // Opens an existing file and writes from `offset` on, leaving the rest of it as it is.
  static tl::expected<BufferedFile, std::string> open_at(const std::filesystem::path& path,
                                                         std::uint64_t offset,
                                                         std::size_t buffer_size);
  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&& other) noexcept;
  ~BufferedFile();

  tl::expected<void, std::string> write(const char* data, std::size_t size);
  tl::expected<void, std::string> flush();

 private:
  BufferedFile(platform::UniqueFd fd, std::optional<std::uint64_t> offset, std::size_t buffer_size);
  tl::expected<void, std::string> write_out(const char* data, std::size_t size);
  platform::UniqueFd fd_;
  std::optional<std::uint64_t> offset_;  // positional writes from here; none: the file position
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// ---- Segment plan ----

struct SegmentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  bool operator==(const SegmentRange&) const = default;
};

struct SegmentPlan {
  std::uint64_t segment_size = 0;
  std::vector<SegmentRange> ranges;
};

// Splits `length` bytes into as many segments as hardware threads (at least 2), at most 2 below
// 64 MiB, 4 below 192 MiB, 6 below 512 MiB and 8 above; `hardware_threads` 0 counts as 4.
SegmentPlan plan_segments(std::uint64_t length, unsigned hardware_threads);

// ---- Worker messages ----

struct SegmentMessage {
  enum class Kind { Progress, Done, Error };
  Kind kind = Kind::Done;
  std::uint64_t bytes = 0;  // Progress: bytes just written
  std::string error;        // Error: what failed

  static SegmentMessage progress(std::uint64_t n) { return {Kind::Progress, n, {}}; }
  static SegmentMessage done() { return {Kind::Done, 0, {}}; }
  static SegmentMessage failure(std::string text) { return {Kind::Error, 0, std::move(text)}; }
};

namespace detail {
struct SegmentChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SegmentMessage> queue;
  std::size_t senders = 0;
  bool listening = true;
};
}  // namespace detail

// The sending end of the workers' channel; each copy counts as one sender until dropped.
class SegmentSender {
 public:
  explicit SegmentSender(std::shared_ptr<detail::SegmentChannelState> state);
  SegmentSender(const SegmentSender& other);
  SegmentSender& operator=(const SegmentSender&) = delete;
  SegmentSender(SegmentSender&& other) noexcept;
  ~SegmentSender();
  // Queues a message; dropped when the receiver has stopped listening.
  void send(SegmentMessage message) const;

 private:
  std::shared_ptr<detail::SegmentChannelState> state_;
};

// The receiving end: waits for a message with a time limit and tells a wait that timed out
// from the end of all senders. Messages sent before the end are always received first.
class SegmentReceiver {
 public:
  enum class Status { Message, Timeout, Disconnected };
  explicit SegmentReceiver(std::shared_ptr<detail::SegmentChannelState> state);
  SegmentReceiver(SegmentReceiver&&) noexcept = default;
  ~SegmentReceiver();
  Status receive_for(std::chrono::milliseconds limit, SegmentMessage& out);

 private:
  std::shared_ptr<detail::SegmentChannelState> state_;
};

std::pair<SegmentSender, SegmentReceiver> make_segment_channel();

// ---- Workers ----

// Everything one worker needs; it never sees the operation's context.
struct SegmentTask {
  SegmentSender sender;
  net::Client client;
  std::string url;
  std::filesystem::path part_file;  // exists already; this worker writes its range in place
  std::uint64_t first_byte = 0;
  std::uint64_t last_byte = 0;     // inclusive
  std::uint64_t total_length = 0;  // the whole archive, to check the server's answer against
  std::shared_ptr<std::atomic<bool>> stop_flag;
  CancelFlag cancel_flag;
};

// The body of one worker thread: one range request written at its place in the part file.
void download_segment(SegmentTask task);

// A zero-filled buffer of 1 MiB.
std::vector<char> new_read_buffer();

// Downloads `length` bytes of `url` in parallel segments into `part_file`. On success the part
// file holds them all and is closed; after a failure it is gone. The error is exactly
// "Cancelled by user" when the cancel flag stopped it. Every worker is joined before return.
tl::expected<void, std::string> download_segmented(OperationContext& ctx, const net::Client& client,
                                                   const std::string& url,
                                                   const std::filesystem::path& part_file,
                                                   std::uint64_t length);

}  // namespace veltrane
