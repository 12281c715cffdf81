#include "core/installer/runner/install_plan.hpp"

#include <gtest/gtest.h>

#include "core/installer/utils/java_detection.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "core/platform/executables.hpp"
#include "support/env_guard.hpp"
#include "support/http_test_server.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

using namespace veltrane::testing;

// Warning texts are compared word for word.
constexpr const char* kCouldNotRead = "Couldn't read version file. Check the link.";
constexpr const char* kNoJava =
    "Java was not detected yet; installer may prompt/fail if Java installer is missing.";
constexpr const char* kNoSource = "No archive source configured. Set Modpack URL or Local Archive.";

class InstallPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.serve("/release.txt", {.body = "1.4.2\n", .content_type = "text/plain"});
    server.serve("/beta.txt", {.body = "2.0\n", .content_type = "text/plain"});
    // Served as text/plain, so a version file is rejected for its HTML body even though the
    // content type claims plain text.
    server.serve("/page.txt", {.body = "<html><body>Not found</body></html>", .content_type = "text/plain"});
    server.start();
    java = tmp / "java";
    write_script(java, "exit 0\n");
  }
  InstallRequest request(const std::string& version_path, const std::string& installed = "") {
    // With no installed version, no marker is written and the plan reports the local version as
    // "none".
    if (!installed.empty()) (void)write_version_marker((tmp / "game").string(), installed);
    InstallRequest r;
    r.settings.minecraftDir = (tmp / "game").string();
    r.settings.remoteVersionUrl = server.url(version_path);
    r.settings.modpackUrl = "https://example.invalid/pack.zip";
    r.settings.javaPath = java.string();
    r.settings.connectTimeoutSec = 2;
    r.settings.downloadTimeoutSec = 2;
    return r;
  }

  TempDir tmp;
  HttpTestServer server;
  std::filesystem::path java;
};

// Only an install of the version already present asks for confirmation; forcing the reinstall or
// uninstalling skips the question.
TEST_F(InstallPlanTest, VersionsAndTheReinstallQuestion) {
  struct Case {
    const char* name;
    std::string channel, version_path, installed;
    InstallAction action;
    bool force;
    std::string local, online;
    bool up_to_date, confirm;
  } cases[] = {
      {"nothing installed", "release", "/release.txt", "", InstallAction::Install, false, "none",
       "1.4.2", false, false},
      {"older installed", "release", "/release.txt", "1.3.0", InstallAction::Install, false,
       "1.3.0", "1.4.2", false, false},
      {"same version", "release", "/release.txt", "1.4.2", InstallAction::Install, false, "1.4.2",
       "1.4.2", true, true},
      {"same version, forced", "release", "/release.txt", "1.4.2", InstallAction::Install, true,
       "1.4.2", "1.4.2", true, false},
      {"same version, uninstall", "release", "/release.txt", "1.4.2", InstallAction::Uninstall,
       false, "1.4.2", "1.4.2", true, false},
      {"beta prefix on one side", "BETA", "/beta.txt", "BETA-2.0", InstallAction::Install, false,
       "BETA-2.0", "BETA-2.0", true, true},
      {"unreadable version file", "release", "/page.txt", "", InstallAction::Install, false,
       "none", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's marker.
    std::filesystem::remove_all(tmp / "game");
    InstallRequest r = request(c.version_path, c.installed);
    r.settings.archiveChannel = c.channel;
    r.action = c.action;
    r.forceReinstall = c.force;
    InstallPlan plan = build_install_plan(r);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.localVersion, c.local);
    EXPECT_EQ(plan.onlineVersion, c.online);
    EXPECT_EQ(plan.upToDate, c.up_to_date);
    EXPECT_EQ(plan.requiresConfirmation, c.confirm);
  }
}

TEST_F(InstallPlanTest, StepsFollowTheActionAndTheSkipList) {
  InstallRequest r = request("/release.txt");
  // The duplicate 3 and the out-of-range 11 change nothing: ten steps, with only step 3 disabled.
  r.skipSteps = {3, 3, 11};
  InstallPlan plan = build_install_plan(r);
  ASSERT_EQ(plan.steps.size(), 10u);
  for (std::uint8_t i = 1; i <= 10; ++i) {
    EXPECT_EQ(plan.steps[i - 1].index, i);
    EXPECT_EQ(plan.steps[i - 1].name, INSTALL_STEPS[i - 1]);
    EXPECT_EQ(plan.steps[i - 1].enabled, i != 3);
  }
  // An uninstall plan has five steps; skipping 2 disables "Backup Folders".
  r.action = InstallAction::Uninstall;
  r.skipSteps = {2};
  plan = build_install_plan(r);
  ASSERT_EQ(plan.steps.size(), 5u);
  EXPECT_EQ(plan.steps[1].name, "Backup Folders");
  EXPECT_FALSE(plan.steps[1].enabled);
  EXPECT_TRUE(plan.steps[4].enabled);
}

TEST_F(InstallPlanTest, WarningsInTheirOrder) {
  EnvGuard env;
  // An empty search path and an empty vendor folder mean only an explicitly configured Java is
  // found.
  env.set("PATH", tmp.mkdir("empty-path").string());
  set_java_vendor_dir(tmp.mkdir("vendor"));
  struct Case {
    const char* name;
    std::string channel, modpack, version_path, java;
    bool install_forge;
    std::vector<std::string> warnings;
  } cases[] = {
      {"everything fine", "release", "", "/release.txt", "java", true, {}},
      {"beta without a source, no java, bad version link", "beta", "", "/page.txt", "", true,
       {kNoSource, kNoJava, kCouldNotRead}},
      {"no java but forge off", "beta", "https://example.invalid/p.zip", "/beta.txt", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallRequest r = request(c.version_path);
    r.settings.archiveChannel = c.channel;
    r.settings.modpackUrl = c.modpack;
    r.settings.javaPath = c.java == "java" ? java.string() : "";
    r.settings.installForge = c.install_forge;
    EXPECT_EQ(build_install_plan(r).warnings, c.warnings);
  }
  // The vendor folder is global state, so the platform default is restored for later tests.
  set_java_vendor_dir(platform::kJavaVendorDir);
}

}  // namespace
}  // namespace veltrane
