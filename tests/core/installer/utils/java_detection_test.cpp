#include "core/installer/utils/java_detection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/platform/filesystem.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::EnvGuard;
using veltrane::testing::TempDir;
using veltrane::testing::write_script;

TEST(JavaFolderVersion, ReadsUpdateDottedAndBuildForms) {
  struct Case {
    std::string name;  // already lower-cased
    JavaFolderVersion v;
  };
  const Case cases[] = {
      {"jdk-17.0.9+9-hotspot", {17, 0, 9, 0, 9}},
      {"jdk8u392-b08", {8, 0, 0, 392, 0}},
      {"jre-8.0.392.8-hotspot", {8, 0, 392, 0, 0}},
      {"jdk-21.0.1+12", {21, 0, 1, 0, 12}},
      {"temurin-25-jdk-amd64", {25, 0, 0, 0, 0}},
      {"java-1.17.0-openjdk-amd64", {1, 17, 0, 0, 0}},
      {"jdk1.8.0_392", {1, 8, 0, 0, 0}},
      {"openjdk", {0, 0, 0, 0, 0}},
      {"jdk-17+", {17, 0, 0, 0, 0}},
      {"jdk 8 u 392", {8, 0, 0, 392, 0}},
      {"jdk8u0-b1", {8, 0, 0, 0, 0}},
      {"jdk0u5", {0, 0, 0, 5, 0}},         // update form with major 0: the dotted form decides
      {"jdk0u5-11.2.3", {0, 0, 0, 5, 0}},  // the dotted form's first match is the 0
      {"jdk8\xE3\x80\x80u\xC2\xA0"
       "392",
       {8, 0, 0, 392, 0}},                            // Unicode \s
      {"jdk-\xD9\xA1\xD9\xA7.0.9", {0, 0, 9, 0, 0}},  // Arabic-Indic digits match \d, read as 0
      {"jdk-17.0.9+\xD9\xA3", {17, 0, 9, 0, 0}},
      // Limits: clamped, and digits beyond 64 bits read as 0.
      {"jdk-1234.5678.99999+123456", {999, 999, 999, 0, 9999}},
      {"jdk1234u9999999", {999, 0, 0, 999999, 0}},
      {"jdk-18446744073709551615", {999, 0, 0, 0, 0}},
      {"jdk-18446744073709551616.5", {0, 5, 0, 0, 0}},
      {std::string(255, '9'), {0, 0, 0, 0, 0}},
      {std::string(120, '7') + "u" + std::string(120, '7'), {0, 0, 0, 0, 0}},
      {"jdk-" + std::string(240, '1') + ".2+" + std::string(5, '3'), {0, 2, 0, 0, 9999}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_java_folder_version(c.name), c.v) << c.name;
}

class JavaDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vendor_);
    fs::create_directories(path_dir_);
    env_.set("PATH", path_dir_.string());
  }
  // An executable "java" in the vendor folder at `folder`/bin.
  fs::path add_jdk(const std::string& folder, const char* exe = "java") const {
    fs::path exe_path = vendor_ / folder / "bin" / exe;
    write_script(exe_path, "exit 0\n");
    return exe_path;
  }
  void set_folder_time(const std::string& folder, int seconds_ago) const {
    fs::last_write_time(vendor_ / folder,
                        fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
  }
  std::string detect(const std::string& configured = "") const {
    return detect_java_with_vendor_dir(configured, vendor_);
  }

  TempDir tmp_;
  EnvGuard env_;
  fs::path vendor_ = tmp_ / "vendor";
  fs::path path_dir_ = tmp_ / "path";
};

TEST_F(JavaDetection, ConfiguredPathWinsWhenItNamesAFileOrAJavaHome) {
  const auto vendor_java = add_jdk("jdk-17.0.9+9");
  const auto not_java = tmp_.write("notes.txt", "any file counts");
  write_script(tmp_ / "home-a" / "bin" / "java", "exit 0\n");
  tmp_.mkdir("home-b/bin");
  struct Case {
    std::string configured;
    std::string expected;
  };
  const Case cases[] = {
      {"  " + vendor_java.string() + " \t", vendor_java.string()},
      {not_java.string(), not_java.string()},
      {(tmp_ / "home-a").string(), (tmp_ / "home-a" / "bin" / "java").string()},
      {(tmp_ / "home-b").string(), vendor_java.string()},  // no bin/java: ignored
      {(tmp_ / "missing").string(), vendor_java.string()},
      {"   ", vendor_java.string()},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.configured), c.expected) << c.configured;
}

TEST_F(JavaDetection, BestCandidateRanksRegardlessOfWalkOrder) {
  struct Case {
    std::string better;
    std::string worse;
  };
  const Case cases[] = {
      {"jdk-21.0.1+12", "jdk-17.0.9+9-hotspot"},  // major
      {"jdk-17-hotspot", "jre-21.0.1"},           // the jdk flag ranks first
      {"jdk-17.1.0", "jdk-17.0.9"},               // minor
      {"jdk-17.0.10", "jdk-17.0.9"},              // patch
      {"jdk8u400-b01", "jdk8u392-b08"},           // update
      {"jdk-17.0.9+11", "jdk-17.0.9+9"},          // build
      {"jdk-17", std::string(250, '9')},          // a name of digits only reads as 0
  };
  for (const auto& c : cases) {
    for (bool better_first : {true, false}) {
      TempDir tmp;
      fs::path vendor = tmp / "vendor";
      auto make = [&](const std::string& folder) {
        write_script(vendor / folder / "bin" / "java", "exit 0\n");
      };
      make(better_first ? c.better : c.worse);
      make(better_first ? c.worse : c.better);
      EXPECT_EQ(detect_java_with_vendor_dir("", vendor),
                (vendor / c.better / "bin" / "java").string())
          << c.better << " over " << c.worse;
    }
  }
}

TEST_F(JavaDetection, EqualVersionsGoToTheLaterFolderThenTheFirstFound) {
  add_jdk("jdk-17.0.9-a");
  add_jdk("jdk-17.0.9-b");
  set_folder_time("jdk-17.0.9-a", 100);
  set_folder_time("jdk-17.0.9-b", 200);
  EXPECT_EQ(detect(), (vendor_ / "jdk-17.0.9-a" / "bin" / "java").string());
  set_folder_time("jdk-17.0.9-a", 300);
  EXPECT_EQ(detect(), (vendor_ / "jdk-17.0.9-b" / "bin" / "java").string());

  auto same = fs::last_write_time(vendor_ / "jdk-17.0.9-b");
  fs::last_write_time(vendor_ / "jdk-17.0.9-a", same);
  std::string first_found;
  platform::walk_files(vendor_, [&](const fs::path& p) {
    first_found = p.string();
    return false;
  });
  EXPECT_EQ(detect(), first_found);
}

TEST_F(JavaDetection, OnlyJavaInABinFolderIsACandidate) {
  write_script(path_dir_ / "java", "exit 0\n");
  const std::string on_path = (path_dir_ / "java").string();
  write_script(vendor_ / "jdk-21" / "java", "exit 0\n");           // not in bin
  write_script(vendor_ / "jdk-22" / "bin" / "javac", "exit 0\n");  // not java
  write_script(tmp_ / "real-java", "exit 0\n");
  fs::create_directories(vendor_ / "jdk-23" / "bin");
  fs::create_symlink(tmp_ / "real-java", vendor_ / "jdk-23" / "bin" / "java");  // links skipped
  EXPECT_EQ(detect(), on_path);

  const auto upper = add_jdk("jdk-11", "JAVA");  // the name in any ASCII letter case
  EXPECT_EQ(detect(), upper.string());
}

TEST_F(JavaDetection, SearchPathDecidesWithoutAVendorCandidate) {
  EXPECT_EQ(detect(), "");  // empty vendor folder, nothing on PATH
  EXPECT_EQ(detect_java_with_vendor_dir("", tmp_ / "no-vendor"), "");

  tmp_.write("path/java", "not executable");
  EXPECT_EQ(detect(), "");
  fs::remove(path_dir_ / "java");
  write_script(path_dir_ / "java", "exit 0\n");
  EXPECT_EQ(detect(), (path_dir_ / "java").string());
  EXPECT_EQ(detect_java_with_vendor_dir("", tmp_ / "no-vendor"), (path_dir_ / "java").string());
}

TEST_F(JavaDetection, FixedVendorFolderEntryPointHonoursTheConfiguredFile) {
  const auto file = tmp_.write("my-java", "");
  EXPECT_EQ(detect_java(" " + file.string() + " "), file.string());
}

}  // namespace
}  // namespace veltrane
