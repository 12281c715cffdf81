/*
 * Runs short tasks on a fixed pool of worker threads and blocking jobs on a second pool that grows
 * on demand up to a limit. Both pools share one mutex and stopping flag in Impl, each queue with
 * its own condition variable. Callers push under the mutex and notify after unlocking; threads pop
 * under it and run the work unlocked. Shutdown sets stopping, cancels queued jobs, joins blocking
 * threads, then workers, and drops queued tasks.
 */
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

// On Linux names the calling thread; elsewhere the name is ignored.
void name_this_thread(const char* name) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}

// A queued blocking job: run does the work, and cancel is called instead when shutdown takes the
// job from the queue before it started.
struct BlockingJob {
  std::function<void()> run;
  std::function<void()> cancel;
};

}  // namespace

struct Runtime::Impl {
  std::mutex mutex;
  std::condition_variable work_cv;
  std::condition_variable blocking_cv;
  bool stopping = false;

  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> workers;

  std::deque<BlockingJob> jobs;
  std::vector<std::thread> blocking_threads;
  // Threads waiting for a job, counted only while in the wait; submit_blocking reads it to decide
  // whether to start a thread.
  unsigned idle_blocking = 0;
  unsigned max_blocking = 64;

  void worker_loop() {
    name_this_thread("veltrane-worker");
    std::unique_lock lock(mutex);
    while (true) {
      work_cv.wait(lock, [&] { return stopping || !tasks.empty(); });
      // Returns as soon as stopping is set, even with tasks queued; shutdown drops those.
      if (stopping) return;
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // its captures go away on this thread, outside the lock
      lock.lock();
    }
  }

  void blocking_loop() {
    name_this_thread("veltrane-blocking");
    std::unique_lock lock(mutex);
    while (true) {
      ++idle_blocking;
      blocking_cv.wait(lock, [&] { return stopping || !jobs.empty(); });
      --idle_blocking;
      if (stopping) return;
      BlockingJob job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job.run();
      job = BlockingJob{};
      lock.lock();
    }
  }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>()) {
  unsigned workers = options.worker_threads;
  // hardware_concurrency may give 0: 8 hardware threads give 8 workers, 0 or 1 give 2.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  // At least 1, so a queued job can get a thread.
  impl_->max_blocking = std::max(1u, options.max_blocking_threads);
  impl_->workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    impl_->workers.emplace_back([impl = impl_.get()] { impl->worker_loop(); });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->stopping) {
    lock.unlock();
    return;  // `task` is destroyed here, outside the lock
  }
  impl_->tasks.push_back(std::move(task));
  lock.unlock();
  impl_->work_cv.notify_one();
}

void Runtime::submit_blocking(std::function<void()> run, std::function<void()> cancel) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->stopping) {
    lock.unlock();
    // Called after unlocking: the cancel built by spawn_blocking can reach spawn, which takes this
    // same mutex.
    cancel();
    return;
  }
  impl_->jobs.push_back(BlockingJob{std::move(run), std::move(cancel)});
  // Each queued job needs a free thread; start one when all are busy.
  if (impl_->idle_blocking < impl_->jobs.size() &&
      impl_->blocking_threads.size() < impl_->max_blocking) {
    // With 2 idle threads and 3 queued jobs a third thread starts, unless max_blocking threads
    // exist; then the job waits for a thread to come free.
    impl_->blocking_threads.emplace_back([impl = impl_.get()] { impl->blocking_loop(); });
  }
  lock.unlock();
  impl_->blocking_cv.notify_one();
}

void Runtime::shutdown(const std::function<void()>& once_closed) {
  std::deque<BlockingJob> cancelled;
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    // A second call, such as the destructor after an explicit shutdown, returns at once.
    if (impl_->stopping) return;
    impl_->stopping = true;
    cancelled.swap(impl_->jobs);
  }
  impl_->blocking_cv.notify_all();
  impl_->work_cv.notify_all();
  // Outside the lock, for the same reason as in submit_blocking; each handle ends with its
  // JobError.
  for (BlockingJob& job : cancelled) job.cancel();
  cancelled.clear();
  if (once_closed) once_closed();
  // Running blocking jobs finish; their continuations are dropped (spawn refuses them now).
  {
    std::lock_guard lock(impl_->mutex);
    threads.swap(impl_->blocking_threads);
  }
  // Joined without the lock, since each exiting thread must take the mutex again to see stopping.
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  {
    std::lock_guard lock(impl_->mutex);
    threads.swap(impl_->workers);
  }
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard lock(impl_->mutex);
    // The dropped tasks are destroyed when shutdown returns, outside the lock.
    dropped.swap(impl_->tasks);
  }
}

}  // namespace veltrane::shell
