/*
 * Downloads one archive as parallel byte ranges. download_segmented makes the parent folder, plans
 * 2 to 8 ranges from the length and the hardware threads, and truncates the part file; run_workers
 * then starts one thread per range. Each worker sends a range request, checks the 206 status and
 * the Content-Range against its task, and writes the body at its own offset through a
 * BufferedFile. Workers report Progress, Done or Error over a channel whose shared state counts
 * its senders, so the collecting thread can tell a timeout from the end of every worker. The
 * collector turns summed progress into DownloadProgress ticks, raises a shared stop flag on the
 * first failure or cancel, joins every worker, and removes the part file on error.
 */
#include "core/installer/runner/segmented_download.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "core/installer/runner/progress.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/numbers.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Turns an errno value into the system's text through the generic category; used for open and
// write failures and for EFBIG.
std::string errno_text(int err) {
  return platform::error_text(std::error_code(err, std::generic_category()));
}

// Reads "bytes a-b/total" (total may be "*"); false when the value has another form.
bool parse_content_range(std::string_view value, std::uint64_t& first, std::uint64_t& last,
                         std::optional<std::uint64_t>& total) {
  value = text::trim(value);
  // The prefix test ignores case; on a value shorter than 6 characters, substr yields the whole
  // value, which then fails the comparison.
  if (!text::iequals_ascii(value.substr(0, 6), "bytes ")) return false;
  value.remove_prefix(6);
  auto dash = value.find('-');
  auto slash = value.find('/');
  // Example after the prefix: "0-99/200" gives dash 1 and slash 4, so first is "0", last is "99"
  // and the total is "200"; a slash before the dash is refused.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return false;
  // At most 19 digits, as every byte position of a real archive fits.
  auto number = [](std::string_view digits) {
    // Any number of 19 digits fits in 64 bits, so longer digit runs are refused before they are
    // parsed.
    return digits.size() <= 19 ? text::parse_decimal(digits) : std::nullopt;
  };
  auto first_byte = number(value.substr(0, dash));
  auto last_byte = number(value.substr(dash + 1, slash - dash - 1));
  if (!first_byte || !last_byte) return false;
  std::string_view tail = value.substr(slash + 1);
  std::optional<std::uint64_t> whole;
  // A "*" total leaves `whole` empty, and run_segment then skips its total comparison.
  if (tail != "*") {
    whole = number(tail);
    if (!whole) return false;
  }
  // The outputs are written only on success, so after false the caller's variables keep their
  // earlier values.
  first = *first_byte;
  last = *last_byte;
  total = whole;
  return true;
}

// The inclusive "a-b" form, used both in the Range header and in error texts.
std::string range_text(std::uint64_t first, std::uint64_t last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// ---- DownloadProgress ----

DownloadProgress::DownloadProgress(std::optional<std::uint64_t> length, Clock::time_point start)
    : length_(length), last_event_(start - 250ms) {}

std::optional<DownloadProgress::Tick> DownloadProgress::update(std::uint64_t done,
                                                               Clock::time_point now) {
  // Unknown or zero length throttles by time only; the constructor set last_event_ 250 ms before
  // the start, so the first call already passes the 160 ms check and emits.
  if (!length_ || *length_ == 0) {
    if (now - last_event_ < 160ms) return std::nullopt;
    last_event_ = now;
    first_ = false;
    return Tick{std::nullopt};
  }
  // Example: 52,428,800 of 104,857,600 bytes gives floor(50.0) = 50.
  double ratio = std::floor(static_cast<double>(done) / static_cast<double>(*length_) * 100.0);
  // Clamping before the cast keeps a `done` above the length in range; the cap of 99 keeps a
  // transfer from ever sending 100.
  unsigned percent = static_cast<unsigned>(std::clamp(ratio, 0.0, 255.0));
  percent = std::min(percent, 99u);
  // Example with a last percent of 40: 41 after 30 ms is held back, 43 after 30 ms is sent, and 41
  // after 60 ms is sent.
  if (!first_) {
    unsigned one_up = std::min(last_percent_ + 1, 255u);
    unsigned three_up = std::min(last_percent_ + 3, 255u);
    if (percent < one_up) return std::nullopt;
    if (now - last_event_ < 55ms && percent < three_up) return std::nullopt;
  }
  first_ = false;
  last_percent_ = percent;
  last_event_ = now;
  return Tick{static_cast<std::uint8_t>(percent)};
}

// With an unknown length the event carries no percent, and the overall percent counts it as 0.
void emit_download_progress(OperationContext& ctx, const DownloadProgress::Tick& tick) {
  emit_progress(ctx, "progress", 2, kDownloadingArchive, tick.percent,
                compute_overall_percent(ctx.total_steps, 2, tick.percent.value_or(0)));
}

// ---- BufferedFile ----

BufferedFile::BufferedFile(platform::UniqueFd fd, std::optional<std::uint64_t> offset,
                           std::size_t buffer_size)
    : fd_(std::move(fd)), offset_(offset), buffer_(buffer_size) {}

// The source's used_ becomes 0, so a flush on the moved-from object writes nothing.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      offset_(other.offset_),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    offset_ = other.offset_;
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

BufferedFile::~BufferedFile() = default;

tl::expected<BufferedFile, std::string> BufferedFile::create(const fs::path& path,
                                                             std::size_t buffer_size) {
  // O_TRUNC empties an existing file, which is how every download starts from an empty part file;
  // the mode is narrowed by the process umask.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return tl::unexpected(errno_text(errno));
  // A buffer size of 0 becomes 1, so the buffer is never empty.
  return BufferedFile(std::move(fd), std::nullopt, std::max<std::size_t>(buffer_size, 1));
}

tl::expected<BufferedFile, std::string> BufferedFile::open_at(const fs::path& path,
                                                              std::uint64_t offset,
                                                              std::size_t buffer_size) {
  // Offsets that off_t cannot hold cannot be used for positional writes, so they fail with the
  // EFBIG text.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return tl::unexpected(errno_text(EFBIG));
  // Without O_CREAT or O_TRUNC the file must already exist, and the other workers' ranges in it
  // are left untouched.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return tl::unexpected(errno_text(errno));
  return BufferedFile(std::move(fd), offset, std::max<std::size_t>(buffer_size, 1));
}

tl::expected<void, std::string> BufferedFile::write_out(const char* data, std::size_t size) {
  // Positional writes advance only offset_, never a shared file position, so every worker writes
  // through its own descriptor at its own place.
  int err = offset_ ? platform::write_all_at(fd_.get(), data, size, *offset_)
                    : platform::write_all(fd_.get(), data, size);
  if (err != 0) return tl::unexpected(errno_text(err));
  // The offset moves only after a complete write.
  if (offset_) *offset_ += size;
  return {};
}

tl::expected<void, std::string> BufferedFile::write(const char* data, std::size_t size) {
  // Example with the 2 MiB buffer: 1.5 MiB used plus a 1 MiB write flushes the 1.5 MiB first, then
  // copies the 1 MiB in.
  if (used_ + size > buffer_.size()) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  // Because the flush above ran first, data sent straight out still lands after the bytes buffered
  // before it.
  if (size >= buffer_.size()) return write_out(data, size);
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
  return {};
}

tl::expected<void, std::string> BufferedFile::flush() {
  if (used_ == 0) return {};
  auto written = write_out(buffer_.data(), used_);
  // used_ is reset even when the write failed, so the buffered bytes of a failed flush are
  // dropped.
  used_ = 0;
  return written;
}

// ---- Plan ----

SegmentPlan plan_segments(std::uint64_t length, unsigned hardware_threads) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  // Example: 300 MiB with 12 threads has a cap of 6, giving 6 segments; 100 MiB with 1 thread
  // gives max(1, 2) = 2.
  unsigned cap = length < 64 * MiB ? 2 : length < 192 * MiB ? 4 : length < 512 * MiB ? 6 : 8;
  unsigned threads = hardware_threads == 0 ? 4 : hardware_threads;
  unsigned n = std::min(std::max(threads, 2u), cap);

  SegmentPlan plan;
  // Rounded-up division, so only the last range can be shorter: length 10 and n 4 give size 3 and
  // ranges 0-2, 3-5, 6-8, 9-9.
  plan.segment_size = (length + n - 1) / n;
  for (unsigned i = 0; i < n; ++i) {
    std::uint64_t first = static_cast<std::uint64_t>(i) * plan.segment_size;
    std::uint64_t end = std::min(first + plan.segment_size, length);
    // Example: length 5 and n 4 give size 2 and ranges 0-1, 2-3, 4-4, then i 3 starts at 6 and
    // stops; length 0 gives no ranges.
    if (first >= end) break;  // only for lengths far below the smallest segmented size
    plan.ranges.push_back({first, end - 1});
  }
  return plan;
}

// ---- Channel ----

SegmentSender::SegmentSender(std::shared_ptr<detail::SegmentChannelState> state)
    : state_(std::move(state)) {
  // Every sender, copies included, adds one to the count that receive_for uses to report
  // Disconnected.
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

SegmentSender::SegmentSender(const SegmentSender& other) : SegmentSender(other.state_) {}

// A move takes over the count without adding one; the moved-from sender has no state, so its
// destructor returns early.
SegmentSender::SegmentSender(SegmentSender&& other) noexcept : state_(std::move(other.state_)) {}

SegmentSender::~SegmentSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // Waking every waiter after the count drops lets a receiver that waits for zero senders see it.
  state_->ready.notify_all();
}

void SegmentSender::send(SegmentMessage message) const {
  {
    std::lock_guard lock(state_->mutex);
    // Once the receiver is gone, messages are dropped, so nothing fills a queue that nobody
    // drains.
    if (!state_->listening) return;
    state_->queue.push_back(std::move(message));
  }
  state_->ready.notify_one();
}

SegmentReceiver::SegmentReceiver(std::shared_ptr<detail::SegmentChannelState> state)
    : state_(std::move(state)) {}

SegmentReceiver::~SegmentReceiver() {
  if (!state_) return;
  // The state itself outlives the receiver while any sender still holds it.
  std::lock_guard lock(state_->mutex);
  state_->listening = false;
  state_->queue.clear();
}

SegmentReceiver::Status SegmentReceiver::receive_for(std::chrono::milliseconds limit,
                                                     SegmentMessage& out) {
  std::unique_lock lock(state_->mutex);
  // Messages queued before the last sender ended are returned before Disconnected, so a Done sent
  // just before a worker ends is not lost.
  state_->ready.wait_for(lock, limit,
                         [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (!state_->queue.empty()) {
    out = std::move(state_->queue.front());
    state_->queue.pop_front();
    return Status::Message;
  }
  // An empty queue with zero senders means that every worker and the collector's own sender have
  // ended.
  return state_->senders == 0 ? Status::Disconnected : Status::Timeout;
}

std::pair<SegmentSender, SegmentReceiver> make_segment_channel() {
  auto state = std::make_shared<detail::SegmentChannelState>();
  // The returned sender counts as one, so run_workers must drop it after copying it into the
  // tasks, or Disconnected could never come.
  return {SegmentSender(state), SegmentReceiver(state)};
}

// ---- Worker ----

std::vector<char> new_read_buffer() { return std::vector<char>(kSegmentReadBuffer, 0); }

namespace {

void run_segment(SegmentTask& task) {
  auto stopped = [&] {
    // stop_flag is shared by the workers of this download; cancel_flag belongs to the operation
    // and may be absent.
    return task.stop_flag->load() || (task.cancel_flag && task.cancel_flag->load());
  };
  auto fail = [&](std::string text) {
    // Raising the flag before queuing the error makes the sibling workers quit at their next read.
    task.stop_flag->store(true);
    task.sender.send(SegmentMessage::failure(std::move(text)));
  };
  if (stopped()) return;

  // Inclusive range: bytes 0-99 expect 100.
  const std::uint64_t expected = task.last_byte - task.first_byte + 1;
  auto response = task.client.get(
      task.url, {{"range", "bytes=" + range_text(task.first_byte, task.last_byte)}});
  if (!response) return fail("HTTP request failed: " + response.error());
  if (response->status() != 206)
    return fail("Range requests unsupported (HTTP " + response->status_text() + ").");
  // A server whose range or total differs from what was asked would leave holes or overlaps in
  // the part file, or a truncated archive: this mode then gives way to the streamed one.
  if (auto content_range = response->header("content-range")) {
    // A missing Content-Range header is accepted; the byte count below still enforces the range's
    // length.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    if (!parse_content_range(*content_range, first, last, total) || first != task.first_byte ||
        last != task.last_byte || (total && *total != task.total_length))
      return fail("Range requests unsupported (the server sent \"" +
                  text::to_utf8_lossy(*content_range) + "\" for bytes " +
                  range_text(task.first_byte, task.last_byte) + " of " +
                  std::to_string(task.total_length) + ").");
  }

  // Writes start at first_byte through a 2 MiB buffer in the part file that download_segmented
  // created before any worker started.
  auto file = BufferedFile::open_at(task.part_file, task.first_byte, kSegmentWriteBuffer);
  if (!file) return fail("Failed to create part file: " + file.error());
  std::vector<char> buffer = new_read_buffer();
  std::uint64_t received = 0;
  for (;;) {
    // Checked before every read, so a sibling's failure, the collector or a cancel ends this
    // worker within one read, with no message sent.
    if (stopped()) return;
    auto n = response->read(buffer.data(), buffer.size());
    if (!n) return fail("Read failed: " + n.error());
    if (*n == 0) break;
    received += *n;
    // Checked before the write, so no byte lands past last_byte, where it would overwrite the next
    // range.
    if (received > expected)
      return fail("Read failed: the server sent more than the " + std::to_string(expected) +
                  " bytes asked for");
    if (auto written = file->write(buffer.data(), *n); !written)
      return fail("Write failed: " + written.error());
    task.sender.send(SegmentMessage::progress(*n));
  }
  // A short body ends with a read of 0 below the expected count, which would otherwise leave part
  // of the range unwritten.
  if (received != expected)
    return fail("Read failed: the server sent " + std::to_string(received) + " of " +
                std::to_string(expected) + " bytes");
  // Buffered bytes reach the file before Done, since dropping a BufferedFile does not flush.
  if (auto flushed = file->flush(); !flushed) return fail("Flush failed: " + flushed.error());
  task.sender.send(SegmentMessage::done());
}

}  // namespace

void download_segment(SegmentTask task) {
  try {
    // The other workers keep running; Disconnected comes only once they have all ended, because
    // the Done count then stays short of the range count.
    run_segment(task);
  } catch (...) {
    // A worker that dies without a word is noticed as a disconnected worker.
  }
}

// ---- The whole mode ----

namespace {

// The worker threads of one download. `join` waits for them all; when the collecting ends by an
// exception instead, the destructor stops them at their next read and joins them, so no thread
// outlives the download and the exception reaches the operation's guard.
class SegmentWorkers {
 public:
  SegmentWorkers(std::shared_ptr<std::atomic<bool>> stop_flag, std::size_t count)
      : stop_flag_(std::move(stop_flag)) {
    // With the capacity reserved, start can fail only in creating the thread.
    threads_.reserve(count);
  }
  SegmentWorkers(const SegmentWorkers&) = delete;
  SegmentWorkers& operator=(const SegmentWorkers&) = delete;
  ~SegmentWorkers() {
    // After a normal join nothing is joinable, so only a collecting that ended by an exception
    // raises the stop flag here.
    if (std::any_of(threads_.begin(), threads_.end(), [](auto& t) { return t.joinable(); })) {
      stop_flag_->store(true);
      join();
    }
  }

  // The task, with its sender copy, lives until download_segment returns, so the sender count
  // falls exactly when the worker ends.
  void start(SegmentTask task) { threads_.emplace_back(download_segment, std::move(task)); }

  // Waits for every worker, in start order.
  void join() {
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::vector<std::thread> threads_;
};

// Starts one worker per segment, relays their progress, and joins them all. The error of the
// first failure, cancel or disconnection, or nothing when every worker reported Done.
std::optional<std::string> run_workers(OperationContext& ctx, const net::Client& client,
                                       const std::string& url, const fs::path& part,
                                       const SegmentPlan& plan, std::uint64_t length) {
  // A flag of this download only, so a worker's failure stops its siblings without cancelling the
  // operation.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = make_segment_channel();
  // Declared after the channel, so on an exception its destructor joins every worker before the
  // receiver stops listening.
  SegmentWorkers workers(stop_flag, plan.ranges.size());
  std::optional<std::string> error;
  for (std::size_t i = 0; i < plan.ranges.size(); ++i) {
    // Each task copies the sender, adding one to the sender count.
    SegmentTask task{.sender = sender,
                     .client = client,
                     .url = url,
                     .part_file = part,
                     .first_byte = plan.ranges[i].first,
                     .last_byte = plan.ranges[i].last,
                     .total_length = length,
                     .stop_flag = stop_flag,
                     .cancel_flag = ctx.cancel_flag};
    try {
      workers.start(std::move(task));
    } catch (const std::exception& e) {
      // Workers that already started run until they see the flag; the join below waits for them.
      stop_flag->store(true);
      error = std::string("Failed to start a download worker: ") + e.what();
      break;
    }
  }
  { auto dropped = std::move(sender); }  // the channel ends when the last worker does

  if (!error) {
    std::size_t done = 0;
    std::uint64_t received = 0;
    DownloadProgress progress(length, Clock::now());
    while (done < plan.ranges.size()) {
      // Checked at least every 90 ms turn, so a cancel is noticed even while the workers are
      // quiet.
      if (ctx.cancel_requested()) {
        error = kCancelledByUser;
        stop_flag->store(true);
        break;
      }
      SegmentMessage message;
      auto status = receiver.receive_for(kSegmentWaitTurn, message);
      if (status == SegmentReceiver::Status::Timeout) continue;
      // Every sender ended before every range reported Done, so some worker returned or died
      // without its last message.
      if (status == SegmentReceiver::Status::Disconnected) {
        error = kWorkerDisconnected;
        break;
      }
      if (message.kind == SegmentMessage::Kind::Progress) {
        std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - received;
        // A saturating sum, so the running count never wraps around.
        received += std::min(message.bytes, room);
        if (auto tick = progress.update(received, Clock::now())) emit_download_progress(ctx, *tick);
      } else if (message.kind == SegmentMessage::Kind::Done) {
        ++done;
      } else {
        // The first error wins; the flag stops the other workers, and the join below waits for
        // them.
        error = message.error;
        stop_flag->store(true);
        break;
      }
    }
  }
  // Joined on every path before returning, so no worker still writes into the part file once
  // download_segmented removes it.
  workers.join();
  return error;
}

}  // namespace

tl::expected<void, std::string> download_segmented(OperationContext& ctx, const net::Client& client,
                                                   const std::string& url, const fs::path& part,
                                                   std::uint64_t length) {
  if (part.has_parent_path()) {
    if (auto made = platform::create_dirs(part.parent_path()); !made) return made;
  }
  // hardware_concurrency may return 0, which plan_segments counts as 4.
  SegmentPlan plan = plan_segments(length, std::thread::hardware_concurrency());
  {
    // The block closes this descriptor before the workers open their own.
    auto created = BufferedFile::create(part, 1);  // fresh and empty; the workers fill it
    if (!created) return tl::unexpected(created.error());
  }
  if (auto error = run_workers(ctx, client, url, part, plan, length)) {
    std::error_code ec;
    // A failed removal is ignored through ec, so the caller sees the download's own error.
    fs::remove(part, ec);
    return tl::unexpected(*error);
  }
  return {};
}

}  // namespace veltrane
