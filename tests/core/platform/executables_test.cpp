/*
 * Checks that find_on_path scans the PATH entries from left to right and returns the first
 * candidate that is an executable regular file.
 */
#include "core/platform/executables.hpp"

#include <gtest/gtest.h>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {

using veltrane::testing::EnvGuard;
using veltrane::testing::TempDir;
using veltrane::testing::write_script;

TEST(FindOnPath, TakesTheFirstExecutableFileInPathOrder) {
  TempDir tmp;
  EnvGuard env;
  tmp.write("plain/tool", "not executable");
  tmp.mkdir("folder/tool");
  write_script(tmp / "second" / "tool", "exit 0\n");
  write_script(tmp / "third" / "tool", "exit 0\n");
  // The entries are a missing folder, an empty entry, a non-executable file, a folder named tool,
  // then two scripts, so only "second" qualifies first.
  env.set("PATH", tmp.str() + "/missing::" + tmp.str() + "/plain:" + tmp.str() +
                      "/folder:" + tmp.str() + "/second:" + tmp.str() + "/third");
  EXPECT_EQ(find_on_path("tool"), tmp.str() + "/second/tool");
  EXPECT_FALSE(find_on_path("absent"));
  // An empty name and an unset PATH both give no result.
  EXPECT_FALSE(find_on_path(""));
  env.unset("PATH");
  EXPECT_FALSE(find_on_path("tool"));
}

}  // namespace
}  // namespace veltrane::platform
