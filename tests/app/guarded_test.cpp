/*
 * These tests check Guarded<T>, a value reached only through the handle that lock() returns. An
 * exception that leaves a holder's scope marks the value poisoned. The value and the lock stay
 * usable afterwards. Taking the lock inside a destructor run by an exception thrown elsewhere does
 * not poison. Four threads each adding 10000 under the lock must end at 40000, which shows the
 * lock excludes other holders.
 */
#include "app/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrane::app {
namespace {

TEST(Guarded, HoldsTheValueAndStartsUnpoisoned) {
  Guarded<int> g(41);
  {
    auto lock = g.lock();
    EXPECT_FALSE(lock.poisoned());
    *lock += 1;
  }
  EXPECT_EQ(*g.lock(), 42);
  EXPECT_FALSE(g.is_poisoned());
}

TEST(Guarded, AnExceptionThroughAHolderPoisonsAndTheLockStaysUsable) {
  Guarded<std::vector<int>> g;
  try {
    auto lock = g.lock();
    lock->push_back(1);
    throw std::runtime_error("fails while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.is_poisoned());
  auto lock = g.lock();
  EXPECT_TRUE(lock.poisoned());
  EXPECT_EQ(*lock, std::vector<int>{1});
}

TEST(Guarded, TakingTheLockDuringUnwindingDoesNotPoison) {
  Guarded<int> g;
  struct UsesLockInDestructor {
    Guarded<int>& g;
    // This lock is taken and released during unwinding, yet no exception leaves it while held.
    ~UsesLockInDestructor() { *g.lock() = 7; }
  };
  try {
    UsesLockInDestructor user{g};
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(g.is_poisoned());
  EXPECT_EQ(*g.lock(), 7);
}

TEST(Guarded, ExcludesOtherHolders) {
  Guarded<long> g(0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 10000; ++i) ++*g.lock();
      });
  }
  EXPECT_EQ(*g.lock(), 40000);
}

}  // namespace
}  // namespace veltrane::app
