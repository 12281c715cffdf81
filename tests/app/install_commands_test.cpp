/*
 * These tests check admission, cancelling and running of the install operation. begin_install_run
 * marks the state running and stores a fresh cancel flag, or refuses while a run lasts.
 * end_install_run clears both. cancel_install sets the stored flag. run_install admits the run,
 * runs the operation on the runtime's pool and replies exactly once. Poisoned locks turn into
 * error text and leave the state idle.
 */
#include "app/install_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/recording_sink.hpp"

namespace veltrane::app {
namespace {

// Throwing while the lock is held poisons the guarded value.
template <typename T>
void poison(Guarded<T>& guarded) {
  try {
    auto lock = guarded.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
}

bool running(InstallerState& state) { return *state.operation_running.lock(); }
CancelFlag stored_flag(InstallerState& state) { return *state.cancel_flag.lock(); }

// The result's value is the new cancel flag, which starts false. Its error side is itself a reply:
// a refusal outcome when another run is active, or error text when a lock fails.
TEST(InstallRunAdmission, AdmitsOneRunAndRefusesWhileItLasts) {
  InstallerState state;
  auto first = begin_install_run(state);
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first);
  EXPECT_FALSE((*first)->load());
  EXPECT_TRUE(running(state));
  EXPECT_EQ(stored_flag(state), *first);

  auto second = begin_install_run(state);
  ASSERT_FALSE(second);
  ASSERT_TRUE(second.error());
  EXPECT_FALSE(second.error()->success);
  EXPECT_FALSE(second.error()->cancelled);
  EXPECT_FALSE(second.error()->requiresConfirmation);
  EXPECT_EQ(second.error()->message, "Another operation is currently running.");
  // The refusal leaves the running operation's flag in place.
  EXPECT_EQ(stored_flag(state), *first);

  end_install_run(state);
  EXPECT_FALSE(running(state));
  EXPECT_FALSE(stored_flag(state));
  auto third = begin_install_run(state);
  ASSERT_TRUE(third);
  // Each run gets a fresh flag, so a cancel from an earlier run does not carry over.
  EXPECT_NE(*third, *first);
}

// The threads join at the end of the block, before the counts are read.
TEST(InstallRunAdmission, OfManyAtOnceExactlyOneIsAdmitted) {
  InstallerState state;
  std::atomic<int> admitted = 0, refused = 0;
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 8; ++i)
      callers.emplace_back([&] {
        auto r = begin_install_run(state);
        (r ? admitted : refused)++;
      });
  }
  EXPECT_EQ(admitted, 1);
  EXPECT_EQ(refused, 7);
}

// With the running lock poisoned, nothing is marked and no flag is stored.
TEST(InstallRunAdmission, PoisonedRunningLockIsAnErrorAndChangesNothing) {
  InstallerState state;
  poison(state.operation_running);
  auto r = begin_install_run(state);
  ASSERT_FALSE(r);
  ASSERT_FALSE(r.error());
  EXPECT_EQ(r.error().error(), "Failed to lock installer state");
  EXPECT_FALSE(stored_flag(state));
}

// The running mark is cleared again, so a failed admission does not block later runs.
TEST(InstallRunAdmission, PoisonedCancelLockClearsTheRunningMark) {
  InstallerState state;
  poison(state.cancel_flag);
  auto r = begin_install_run(state);
  ASSERT_FALSE(r);
  ASSERT_FALSE(r.error());
  EXPECT_EQ(r.error().error(), "Failed to set cancel state");
  EXPECT_FALSE(running(state));
}

// Answers whether a flag was stored and sets it; repeated cancels answer true for as long as the
// run lasts.
TEST(CancelInstall, RepliesWhetherAFlagWasStored) {
  InstallerState state;
  EXPECT_EQ(cancel_install(state), false);

  auto flag = begin_install_run(state);
  ASSERT_TRUE(flag);
  EXPECT_EQ(cancel_install(state), true);
  EXPECT_TRUE((*flag)->load());
  EXPECT_EQ(cancel_install(state), true);  // again during the same operation
  EXPECT_TRUE(running(state));             // the mark is not cancel's to touch

  end_install_run(state);
  EXPECT_EQ(cancel_install(state), false);
  // The flag handed to the operation outlives the state's reference.
  EXPECT_TRUE((*flag)->load());
}

TEST(CancelInstall, PoisonedLockIsAnError) {
  InstallerState state;
  poison(state.cancel_flag);
  auto r = cancel_install(state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read cancel state");
}

// A stand-in for the engine's operation: reports that it started, then runs until its cancel
// flag is set (or it is released) and answers as the engine does.
class GatedOperation {
 public:
  // The operation records the sink and action it was given, signals that it started, then waits
  // until it is released or its flag is set.
  InstallOperation operation() {
    return [this](std::shared_ptr<ProgressSink> sink, InstallRequest request, CancelFlag flag) {
      received_sink_ = sink;
      received_action_ = request.action;
      started_.set_value();
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return released_ || flag->load(); });
      // The fourth outcome field is the cancelled mark that the tests read.
      if (flag->load()) return InstallOutcome{false, "Cancelled by user", false, true};
      return InstallOutcome{true, "Installation Complete!", false, false};
    };
  }
  void wait_started() { started_future_.wait(); }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // The flag is set from another thread; wake the operation to look at it.
  void poke() {
    std::lock_guard lock(mutex_);
    cv_.notify_all();
  }

  std::shared_ptr<ProgressSink> received_sink_;
  std::optional<InstallAction> received_action_;

 private:
  std::promise<void> started_;
  // Needs `started_` to be constructed first, which its earlier declaration ensures. Sharing the
  // future lets wait_started be called more than once.
  std::shared_future<void> started_future_ = started_.get_future().share();
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
};

class RunInstall : public ::testing::Test {
 protected:
  // Starts run_install and gives the future of its one reply.
  std::future<InstallReply> start(InstallOperation operation,
                                  InstallAction action = InstallAction::Install) {
    // The callback shares the promise; the counter fails the test if a second reply arrives.
    auto promise = std::make_shared<std::promise<InstallReply>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    InstallRequest request;
    request.action = action;
    run_install(
        runtime, sink, state, request,
        [promise, calls](InstallReply reply) {
          if (calls->fetch_add(1) == 0)
            promise->set_value(std::move(reply));
          else
            ADD_FAILURE() << "run_install replied twice";
        },
        std::move(operation));
    return promise->get_future();
  }

  InstallerState state;
  std::shared_ptr<ProgressSink> sink = std::make_shared<veltrane::testing::RecordingSink>();
  shell::Runtime runtime{shell::RuntimeOptions{2, 4}};
};

TEST_F(RunInstall, RunsTheOperationOnThePoolAndRepliesWithItsOutcome) {
  GatedOperation op;
  auto reply = start(op.operation(), InstallAction::Uninstall);
  op.wait_started();
  EXPECT_EQ(op.received_sink_, sink);
  EXPECT_EQ(op.received_action_, InstallAction::Uninstall);
  EXPECT_TRUE(running(state));
  op.release();
  InstallReply r = reply.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->message, "Installation Complete!");
  EXPECT_FALSE(running(state));
  EXPECT_FALSE(stored_flag(state));
}

TEST_F(RunInstall, SecondCallDuringARunIsRefusedAtOnceAndALaterOneRuns) {
  GatedOperation first;
  auto first_reply = start(first.operation());
  first.wait_started();

  bool second_ran = false;
  // Counts as run only if the operation is invoked; a refusal must never call it.
  auto second_reply = start([&](auto, auto, auto) {
    second_ran = true;
    return InstallOutcome{true, "x", false, false};
  });
  // This returns while the first operation is still blocked, so a refusal does not wait.
  InstallReply refused = second_reply.get();  // answered while the first still runs
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  EXPECT_FALSE(refused->cancelled);
  EXPECT_EQ(refused->message, "Another operation is currently running.");
  EXPECT_FALSE(second_ran);
  // The refusal left the running operation reachable.
  EXPECT_EQ(cancel_install(state), true);
  // cancel_install set the flag without waking the operation, so it is woken here.
  first.poke();
  InstallReply cancelled = first_reply.get();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->cancelled);

  GatedOperation third;
  auto third_reply = start(third.operation());
  third.wait_started();
  third.release();
  ASSERT_TRUE(third_reply.get());
}

TEST_F(RunInstall, TwoCallsAtOnceRunOneOperation) {
  GatedOperation op;
  std::atomic<int> runs = 0;
  // Counts how many calls actually invoke the operation.
  auto counted = [&, inner = op.operation()](auto sink, auto request, auto flag) {
    ++runs;
    return inner(sink, request, flag);
  };
  std::future<InstallReply> a, b;
  {
    // Both starts race, and the threads join before `a` and `b` are used.
    std::jthread t1([&] { a = start(counted); });
    std::jthread t2([&] { b = start(counted); });
  }
  op.wait_started();
  op.release();
  InstallReply ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra);
  ASSERT_TRUE(rb);
  EXPECT_EQ(runs, 1);
  // Exactly one reply succeeded, and the other is the refusal.
  EXPECT_NE(ra->success, rb->success);
  EXPECT_EQ((ra->success ? rb : ra)->message, "Another operation is currently running.");
}

TEST_F(RunInstall, CancelDuringARun) {
  GatedOperation op;
  EXPECT_EQ(cancel_install(state), false);
  auto reply = start(op.operation());
  op.wait_started();
  EXPECT_EQ(cancel_install(state), true);
  EXPECT_EQ(cancel_install(state), true);
  op.poke();
  InstallReply r = reply.get();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_EQ(r->message, "Cancelled by user");
  EXPECT_EQ(cancel_install(state), false);
}

TEST_F(RunInstall, AJobThatThrowsRepliesWithAnErrorAndTheNextRunWorks) {
  auto reply =
      start([](auto, auto, auto) -> InstallOutcome { throw std::runtime_error("disk on fire"); });
  InstallReply r = reply.get();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("disk on fire"), std::string::npos) << r.error();
  EXPECT_FALSE(running(state));
  EXPECT_FALSE(stored_flag(state));
  EXPECT_EQ(cancel_install(state), false);

  GatedOperation next;
  auto next_reply = start(next.operation());
  next.wait_started();
  next.release();
  ASSERT_TRUE(next_reply.get());
}

TEST_F(RunInstall, PoisonedCancelLockRepliesWithAnErrorAndLeavesTheStateIdle) {
  // The operation never runs, and the reply is the lock error text.
  poison(state.cancel_flag);
  bool ran = false;
  auto reply = start([&](auto, auto, auto) {
    ran = true;
    return InstallOutcome{};
  });
  InstallReply r = reply.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to set cancel state");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(running(state));
}

}  // namespace
}  // namespace veltrane::app
