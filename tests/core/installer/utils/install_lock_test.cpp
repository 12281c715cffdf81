/*
 * Tests the install lock: a lock file in the game folder whose contents record when it was taken.
 * The first acquire returns Taken and writes the stamp, and later ones return AlreadyHeld without
 * changing it. Releasing deletes the file. Failures return an error text.
 */
#include "core/installer/utils/install_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

using testing::read_all;
using testing::TempDir;

TEST(InstallLock, TakenOnceHoldsItsTimeAndIsReleased) {
  TempDir tmp;
  // Neither folder exists yet, so acquiring must create the missing parents.
  auto game = tmp / "nested" / "game";
  auto first = acquire_install_lock(game);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, LockResult::Taken);
  std::string stamp = read_all(game / kInstallLockFile);
  // The stamp is eight digits, an underscore and six digits.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}_\d{6})"))) << stamp;

  auto second = acquire_install_lock(game);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, LockResult::AlreadyHeld);
  EXPECT_EQ(read_all(game / kInstallLockFile), stamp) << "a refused attempt must not touch it";

  release_install_lock(game);
  EXPECT_FALSE(std::filesystem::exists(game / kInstallLockFile));
  // A second release finds no lock file and must not fail.
  release_install_lock(game);  // releasing twice is harmless
}

TEST(InstallLock, ConcurrentAttemptsAdmitExactlyOne) {
  TempDir tmp;
  std::atomic<int> taken{0}, held{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      auto r = acquire_install_lock(tmp.path());
      if (r && *r == LockResult::Taken) ++taken;
      if (r && *r == LockResult::AlreadyHeld) ++held;
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), 1);
  // Fifteen AlreadyHeld plus one Taken adds up to 16, so no attempt failed with an error either.
  EXPECT_EQ(held.load(), 15);
}

TEST(InstallLock, FolderThatCannotBeCreatedGivesTheSystemText) {
  TempDir tmp;
  tmp.write("file", "x");
  auto r = acquire_install_lock(tmp / "file" / "game");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace veltrane
