#include "app/install_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane::app {
namespace {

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
  EXPECT_NE(*third, *first);
}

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

TEST(InstallRunAdmission, PoisonedRunningLockIsAnErrorAndChangesNothing) {
  InstallerState state;
  poison(state.operation_running);
  auto r = begin_install_run(state);
  ASSERT_FALSE(r);
  ASSERT_FALSE(r.error());
  EXPECT_EQ(r.error().error(), "Failed to lock installer state");
  EXPECT_FALSE(stored_flag(state));
}

TEST(InstallRunAdmission, PoisonedCancelLockClearsTheRunningMark) {
  InstallerState state;
  poison(state.cancel_flag);
  auto r = begin_install_run(state);
  ASSERT_FALSE(r);
  ASSERT_FALSE(r.error());
  EXPECT_EQ(r.error().error(), "Failed to set cancel state");
  EXPECT_FALSE(running(state));
}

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

}  // namespace
}  // namespace veltrane::app
