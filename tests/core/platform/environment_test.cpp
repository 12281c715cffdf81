/*
 * Checks how the platform layer reads environment variables and derives the home, temp, user temp
 * and user data folders from them. Each test changes variables through an EnvGuard, then calls the
 * function under test again, so every assertion shows the result for the environment as it stands
 * at that moment. The table-driven tests set or unset every variable they depend on in each case,
 * so no earlier case's value carries into the next.
 */
#include "core/platform/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {

using veltrane::testing::EnvGuard;
using veltrane::testing::TempDir;

TEST(Environment, VariableIsReadAfreshAndOnlyWhenValidUnicode) {
  EnvGuard env;
  env.unset("VELTRANE_TEST_VAR");
  EXPECT_FALSE(env_var("VELTRANE_TEST_VAR"));
  // The value mixes backslashes with non-ASCII UTF-8 bytes, and it must come back byte for byte.
  env.set("VELTRANE_TEST_VAR", "C:\\Users\\\xC3\xA9");
  EXPECT_EQ(env_var("VELTRANE_TEST_VAR"), "C:\\Users\\\xC3\xA9");
  // An empty value is still a set variable, so it reads as an empty string rather than as absent.
  env.set("VELTRANE_TEST_VAR", "");
  EXPECT_EQ(env_var("VELTRANE_TEST_VAR"), "");
  // A trailing byte that is not valid UTF-8 makes the whole variable read as absent, not as a
  // partly decoded value.
  env.set("VELTRANE_TEST_VAR", "bad\xFF");
  EXPECT_FALSE(env_var("VELTRANE_TEST_VAR"));
}

TEST(Environment, HomeFolderComesFromHomeWithBadBytesReplaced) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  EXPECT_EQ(home_dir(), "/home/u");
  env.set("HOME", "/home/\xFF");
  // Here the invalid byte is replaced with the three-byte UTF-8 replacement character instead of
  // failing the call.
  EXPECT_EQ(home_dir(), "/home/\xEF\xBF\xBD");
  env.set("HOME", "");  // falls back to the account database, which always knows root's home
  EXPECT_TRUE(home_dir().has_value());
}

TEST(Environment, TempFolderFollowsTmpdir) {
  TempDir tmp;
  EnvGuard env;
  env.set("TMPDIR", tmp.str());
  EXPECT_EQ(temp_dir(), tmp.str());
}

TEST(Environment, UserTempFolderIsTmpdirElseTheUsersCacheFolder) {
  TempDir tmp;
  EnvGuard env;
  // The folder is really created because the "not a folder" case shows that TMPDIR is only taken
  // when it names an existing folder.
  const std::string tmpdir = tmp.mkdir("tmpdir").string();
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir, xdg_cache, home;  // nullopt: unset
    std::string expected;
  };
  const Case cases[] = {
      {"TMPDIR set", tmpdir, "/cache/xdg", "/home/u", tmpdir},
      {"TMPDIR unset", std::nullopt, "/cache/xdg", "/home/u", "/cache/xdg"},
      {"TMPDIR empty", "", "/cache/xdg", "/home/u", "/cache/xdg"},
      {"TMPDIR not a folder", (tmp / "missing").string(), "/cache/xdg", "/home/u", "/cache/xdg"},
      {"no XDG_CACHE_HOME", std::nullopt, std::nullopt, "/home/u", "/home/u/.cache"},
      {"empty XDG_CACHE_HOME", std::nullopt, "", "/home/u", "/home/u/.cache"},
      {"relative XDG_CACHE_HOME", std::nullopt, "cache", "/home/u", "/home/u/.cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of the three variables is set or unset on every pass, so a value left over from the
    // previous case cannot decide this one.
    for (auto [name, value] :
         {std::pair{"TMPDIR", c.tmpdir}, std::pair{"XDG_CACHE_HOME", c.xdg_cache},
          std::pair{"HOME", c.home}}) {
      if (value)
        env.set(name, *value);
      else
        env.unset(name);
    }
    // For example, "relative XDG_CACHE_HOME" has TMPDIR unset and a relative cache value, so the
    // result falls back to HOME plus ".cache", giving "/home/u/.cache".
    EXPECT_EQ(user_temp_dir(), std::filesystem::path(c.expected));
  }
}

TEST(Environment, UserDataFolderPrefersAnAbsoluteXdgDataHome) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {
      {"/data/xdg", "/data/xdg/veltrane"},
      {nullptr, "/home/u/.local/share/veltrane"},
      {"", "/home/u/.local/share/veltrane"},
      {"relative/xdg", "/home/u/.local/share/veltrane"},  // relative values are ignored
  };
  for (const auto& c : cases) {
    if (c.xdg)
      env.set("XDG_DATA_HOME", c.xdg);
    else
      env.unset("XDG_DATA_HOME");
    // The data folder is the absolute base with "veltrane" appended; otherwise it is HOME plus
    // ".local/share/veltrane".
    EXPECT_EQ(user_data_dir(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace veltrane::platform
