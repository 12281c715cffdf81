#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

using namespace std::chrono_literals;

// Bounds every wait so a fault shows as a failure, not a hung test.
constexpr auto kBound = 30s;

template <class T>
T await(std::future<T>& future) {
  if (future.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "timed out";
    std::abort();
  }
  return future.get();
}

TEST(Runtime, RunsSpawnedTasksOnWorkerThreads) {
  Runtime runtime({.worker_threads = 3});
  constexpr int kTasks = 200;
  std::atomic<int> done{0};
  std::promise<void> all;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      if (++done == kTasks) all.set_value();
    });
  }
  auto future = all.get_future();
  await(future);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(threads.size(), 3u);
}

// With a single worker, a task that awaits a blocking job must leave the worker free: the job
// can only finish after another task has run on that same worker.
TEST(Runtime, AwaitingABlockingJobDoesNotHoldTheWorker) {
  Runtime runtime({.worker_threads = 1});
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  std::promise<std::pair<int, std::thread::id>> outcome;
  std::thread::id job_thread;
  runtime.spawn([&] {
    auto job = runtime.spawn_blocking([&] {
      job_thread = std::this_thread::get_id();
      release.wait();
      return 42;
    });
    std::move(job).then([&](JobResult<int> result) {
      outcome.set_value({result.value_or(-1), std::this_thread::get_id()});
    });
  });
  runtime.spawn([&] { released.set_value(); });
  auto future = outcome.get_future();
  auto [value, continuation_thread] = await(future);
  EXPECT_EQ(value, 42);
  EXPECT_NE(continuation_thread, job_thread);  // continuations run on a worker, not the pool
}

TEST(Runtime, AContinuationAddedAfterTheJobEndedStillRuns) {
  Runtime runtime({.worker_threads = 1});
  auto job = runtime.spawn_blocking([] { return std::string("done"); });
  std::this_thread::sleep_for(50ms);  // let the job finish first; the order is not asserted
  std::promise<std::string> outcome;
  std::move(job).then([&](JobResult<std::string> result) { outcome.set_value(*result); });
  auto future = outcome.get_future();
  EXPECT_EQ(await(future), "done");
}

TEST(Runtime, AJobThatThrowsEndsWithAJobErrorCarryingItsText) {
  Runtime runtime;
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); });
  JobResult<int> result = std::move(failing).wait();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().description.find("disk on fire"), std::string::npos);
  // The pool keeps working afterwards.
  EXPECT_EQ(std::move(runtime.spawn_blocking([] { return 7; })).wait().value_or(0), 7);
}

TEST(Runtime, BlockingJobsRunInParallelOnTheirOwnThreads) {
  Runtime runtime({.worker_threads = 1});
  constexpr int kJobs = 4;
  std::latch all_started(kJobs);  // each job waits until every job has started
  std::vector<JobHandle<std::thread::id>> handles;
  for (int i = 0; i < kJobs; ++i) {
    handles.push_back(runtime.spawn_blocking([&] {
      all_started.arrive_and_wait();
      return std::this_thread::get_id();
    }));
  }
  std::set<std::thread::id> threads;
  for (auto& handle : handles) threads.insert(*std::move(handle).wait());
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kJobs));
}

TEST(Runtime, ShutdownCancelsJobsNotStartedAndWaitsForRunningOnes) {
  auto runtime =
      std::make_unique<Runtime>(RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
  std::promise<void> started;
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  std::atomic<bool> running_finished{false};
  auto running = runtime->spawn_blocking([&] {
    started.set_value();
    release.wait();
    running_finished = true;
    return 1;
  });
  started.get_future().wait();
  auto queued = runtime->spawn_blocking([] { return 2; });  // no free thread: it waits

  std::thread stopper([&] { runtime->shutdown(); });
  JobResult<int> cancelled = std::move(queued).wait();
  ASSERT_FALSE(cancelled);
  EXPECT_NE(cancelled.error().description.find("cancelled"), std::string::npos);
  released.set_value();
  stopper.join();
  EXPECT_TRUE(running_finished);
  EXPECT_EQ(std::move(running).wait().value_or(0), 1);

  // After shutdown nothing runs: tasks are dropped and new jobs end cancelled at once.
  std::atomic<bool> ran{false};
  runtime->spawn([&] { ran = true; });
  EXPECT_FALSE(std::move(runtime->spawn_blocking([] { return 3; })).wait());
  runtime.reset();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace veltrane::shell
