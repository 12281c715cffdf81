#include "core/platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::EnvGuard;
using veltrane::testing::read_all;
using veltrane::testing::TempDir;

class DataProtection : public ::testing::Test {
 protected:
  void use_data_home(const std::string& name) { env_.set("XDG_DATA_HOME", (tmp_ / name).string()); }
  fs::path key_file(const std::string& name) const {
    return tmp_ / name / "veltrane" / "protection.key";
  }
  void SetUp() override { use_data_home("a"); }

  TempDir tmp_;
  EnvGuard env_;
};

TEST_F(DataProtection, RoundTripsUnderAPrivateKeyFile) {
  const std::string secret = "pa55 w\xC3\xB6rd";
  auto sealed = protect_for_user(secret);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->find(secret), std::string::npos);
  EXPECT_EQ(unprotect_for_user(*sealed), secret);

  struct stat st {};
  ASSERT_EQ(::stat(key_file("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // The key is made once: later values are sealed under the same key, each with a fresh nonce.
  std::string key = read_all(key_file("a"));
  auto again = protect_for_user(secret);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(read_all(key_file("a")), key);
  EXPECT_EQ(unprotect_for_user(*sealed), secret);
}

TEST_F(DataProtection, ValueSealedUnderAnotherKeyOrDamagedDoesNotOpen) {
  auto sealed = protect_for_user("secret");
  ASSERT_TRUE(sealed);

  use_data_home("b");  // another account: no key at all yet
  EXPECT_FALSE(unprotect_for_user(*sealed));
  ASSERT_TRUE(protect_for_user("other"));  // now with a key of its own
  EXPECT_FALSE(unprotect_for_user(*sealed));

  use_data_home("a");
  std::string flipped = *sealed;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  EXPECT_FALSE(unprotect_for_user(flipped));
  EXPECT_FALSE(unprotect_for_user(sealed->substr(0, 10)));
  EXPECT_FALSE(unprotect_for_user(""));
}

TEST_F(DataProtection, DamagedKeyFileIsReplaced) {
  // A key file cut short (for example by a crash while it was made) must not block protection.
  for (const char* damaged : {"", "short", "a key file that is longer than thirty-two bytes"}) {
    tmp_.write("a/veltrane/protection.key", damaged);
    auto sealed = protect_for_user("secret");
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(unprotect_for_user(*sealed), "secret");
    EXPECT_EQ(fs::file_size(key_file("a")), 32u);
  }
}

TEST_F(DataProtection, UnwritableDataFolderIsAnError) {
  tmp_.write("blocked", "a file where a folder should be");
  use_data_home("blocked");
  auto sealed = protect_for_user("secret");
  ASSERT_FALSE(sealed);
  EXPECT_FALSE(sealed.error().empty());
}

}  // namespace
}  // namespace veltrane::platform
