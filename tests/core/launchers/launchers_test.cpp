#include "core/launchers/launchers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::read_all;
using testing::TempDir;
using testing::write_script;

// A machine with nothing installed: the system folders point into the temp folder and PATH holds
// only a folder of our own, so nothing of the real machine is found.
class LaunchersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = tmp.mkdir("bin");
    env.set("PATH", bin.string() + ":/usr/bin:/bin");
    env.set("LOCALAPPDATA", tmp.mkdir("local").string());
    env.set("ProgramFiles", tmp.mkdir("pf").string());
    env.set("ProgramFiles(x86)", tmp.mkdir("pf86").string());
  }
  // A stand-in program on PATH that records how it was called.
  void fake_program(const std::string& name, const std::string& body) {
    write_script(bin / name, body);
  }
  std::vector<std::string> ids(const std::vector<LauncherRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
  }

  TempDir tmp;
  EnvGuard env;
  fs::path bin;
};

TEST_F(LaunchersTest, NothingInstalledGivesAnEmptyListAndStartFails) {
  EXPECT_TRUE(detect_launchers(true).empty());
  auto started = start_launcher("prism");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Launcher is not available on this system.");
}

TEST_F(LaunchersTest, ProgramFilesAreFoundInCandidateOrder) {
  auto x86 = tmp.write("pf86/PrismLauncher/prismlauncher.exe", "");
  auto multimc = tmp.write("pf/MultiMC/MultiMC.exe", "");
  auto list = detect_launchers(true);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"prism", "multimc"}));
  EXPECT_EQ(std::get<Executable>(list[0].target).path, x86.string());
  EXPECT_EQ(list[0].name, "Prism Launcher");
  EXPECT_EQ(std::get<Executable>(list[1].target).path, multimc.string());

  // An earlier candidate wins over a later one.
  auto local = tmp.write("local/Programs/PrismLauncher/PrismLauncher.exe", "");
  EXPECT_EQ(std::get<Executable>(detect_launchers(true)[0].target).path, local.string());
}

TEST_F(LaunchersTest, SearchPathAndUnsetVariables) {
  env.unset("LOCALAPPDATA");
  fake_program("prismlauncher", "exit 0\n");
  fake_program("multimc", "exit 0\n");
  auto list = detect_launchers(true);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"prism", "multimc"}));
  EXPECT_EQ(std::get<Executable>(list[0].target).path, (bin / "prismlauncher").string());
}

TEST_F(LaunchersTest, OfficialLauncherByAliasFileOrPowerShellProbe) {
  struct Case {
    const char* name;
    const char* probe;  // body of the "powershell" stand-in; null for none
    bool alias_file;
    bool listed;
  } cases[] = {
      {"alias file, probe never asked", "echo called > \"$0.called\"\nexit 1\n", true, true},
      {"probe prints the id with spaces", "printf '  %s  \\r\\n' 'Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft'\n", false, true},
      {"probe prints nothing", "exit 0\n", false, false},
      {"probe fails", "echo Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft\nexit 1\n", false, false},
      {"no powershell", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "powershell");
    fs::remove(bin / "powershell.called");
    fs::remove(tmp / "local/Microsoft/WindowsApps/MinecraftLauncher.exe");
    if (c.probe) fake_program("powershell", c.probe);
    if (c.alias_file) tmp.write("local/Microsoft/WindowsApps/MinecraftLauncher.exe", "");
    auto list = detect_launchers(true);
    EXPECT_EQ(!list.empty() && list.back().id == "official", c.listed);
    if (c.alias_file) {
      EXPECT_FALSE(fs::exists(bin / "powershell.called"));
      EXPECT_EQ(std::get<StoreApp>(list.back().target), (StoreApp{OFFICIAL_APP_ID, OFFICIAL_APP_URI}));
    }
  }
}

TEST_F(LaunchersTest, CacheServesCopiesUntilRefreshed) {
  tmp.write("pf/MultiMC/MultiMC.exe", "");
  ASSERT_EQ(ids(detect_launchers(true)), (std::vector<std::string>{"multimc"}));
  tmp.write("pf/PrismLauncher/prismlauncher.exe", "");
  EXPECT_EQ(ids(detect_launchers(false)), (std::vector<std::string>{"multimc"}));
  EXPECT_EQ(ids(detect_launchers(true)), (std::vector<std::string>{"prism", "multimc"}));
  EXPECT_EQ(launcher_list_items(detect_launchers(false)).front().name, "Prism Launcher");
}

TEST_F(LaunchersTest, StartingAnExecutable) {
  auto marker = tmp / "started";
  auto prism = tmp / "pf/PrismLauncher/prismlauncher.exe";
  write_script(prism, "touch '" + marker.string() + "'\n");
  ASSERT_EQ(ids(detect_launchers(true)), (std::vector<std::string>{"prism"}));
  ASSERT_TRUE(start_launcher("prism").has_value());
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));

  // Ids are exact: another letter case rescans and is not found.
  EXPECT_EQ(start_launcher("Prism").error(), "Launcher is not available on this system.");

  // A cached program that disappeared is reported, without a rescan hiding it.
  ASSERT_EQ(ids(detect_launchers(true)), (std::vector<std::string>{"prism"}));
  fs::remove(prism);
  EXPECT_EQ(start_launcher("prism").error(), "Selected launcher executable is no longer available.");
}

TEST_F(LaunchersTest, StoreAppIsStartedByTheFirstWayThatWorks) {
  tmp.write("local/Microsoft/WindowsApps/MinecraftLauncher.exe", "");
  auto calls = tmp / "calls";
  auto recorder = [&](const std::string& name, int code) {
    return "echo \"" + name + " $*\" >> '" + calls.string() + "'\nexit " + std::to_string(code) + "\n";
  };
  struct Case {
    const char* name;
    bool explorer;
    int cmd;         // exit code, or -1 for no cmd.exe
    int powershell;  // exit code, or -1 for none
    bool ok;
    std::string expected_calls;
  } cases[] = {
      {"explorer starts", true, 0, 0, true, std::string("explorer.exe ") + OFFICIAL_APP_URI + "\n"},
      {"cmd succeeds", false, 0, 0, true, std::string("cmd.exe /c start  ") + OFFICIAL_APP_URI + "\n"},
      {"cmd fails, powershell succeeds", false, 1, 0, true,
       std::string("cmd.exe /c start  ") + OFFICIAL_APP_URI + "\npowershell.exe -NoProfile -Command Start-Process '" +
           OFFICIAL_APP_URI + "'\n"},
      {"nothing works", false, -1, 2, false,
       std::string("powershell.exe -NoProfile -Command Start-Process '") + OFFICIAL_APP_URI + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* p : {"explorer.exe", "cmd.exe", "powershell.exe"}) fs::remove(bin / p);
    fs::remove(calls);
    if (c.explorer) fake_program("explorer.exe", recorder("explorer.exe", 0));
    if (c.cmd >= 0) fake_program("cmd.exe", recorder("cmd.exe", c.cmd));
    if (c.powershell >= 0) fake_program("powershell.exe", recorder("powershell.exe", c.powershell));
    ASSERT_EQ(ids(detect_launchers(true)), (std::vector<std::string>{"official"}));
    auto started = start_launcher("official");
    EXPECT_EQ(started.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(started.error(), kLauncherActivationFailed);
    }
    // explorer.exe is not waited for: give it a moment to write its line.
    for (int i = 0; i < 200 && c.explorer && read_all(calls).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_all(calls), c.expected_calls);
  }
}

TEST_F(LaunchersTest, ParallelDetectionsEachReturnTheirOwnScan) {
  tmp.write("pf/MultiMC/MultiMC.exe", "");
  std::vector<LauncherRecord> a, b;
  std::thread t1([&] { a = detect_launchers(true); });
  std::thread t2([&] { b = detect_launchers(true); });
  t1.join();
  t2.join();
  EXPECT_EQ(ids(a), (std::vector<std::string>{"multimc"}));
  EXPECT_EQ(a, b);
}

// The start-up scan runs on a detached thread that nothing waits for, so the process may end
// just after the scan stored its list, or while it still runs: the cache must not be destroyed
// under it. (Under the thread sanitizer, a cache destroyed at exit races with that store.)
using LaunchersDeathTest = LaunchersTest;
TEST_F(LaunchersDeathTest, TheCacheOutlivesTheEndOfTheProcess) {
  tmp.write("pf/MultiMC/MultiMC.exe", "");
  auto probed = tmp / "probed";
  fake_program("powershell", "touch '" + probed.string() + "'\nexit 1\n");
  EXPECT_EXIT(
      {
        std::thread([] { (void)detect_launchers(true); }).detach();
        // Waits without synchronising with the thread, as the end of a process does.
        for (int i = 0; i < 1000 && !fs::exists(probed); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltrane
