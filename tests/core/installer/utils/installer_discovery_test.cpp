/*
 * Tests the finders that search an extracted folder tree for a Forge installer jar or a Java
 * installer. Each finder returns the path of the first match in walk order, or nothing. Matching
 * ignores case. The walk follows no links and treats a missing folder or a file as having nothing
 * to find.
 */
#include "core/installer/utils/installer_discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::TempDir;

// The file name that a finder returns from a folder holding exactly `files`, or "" for none.
template <typename Finder>
std::string found_name(const std::vector<std::string>& files, Finder find) {
  // Each call gets its own TempDir, and mkdir makes sure "extracted" exists even when files is
  // empty.
  TempDir tmp;
  for (const auto& f : files) tmp.write("extracted/" + f, "x");
  tmp.mkdir("extracted");
  auto found = find(tmp / "extracted");
  // The result is made relative to the searched folder, so cases can list names like
  // "sub/FORGE-INSTALLER.JAR".
  return found ? fs::relative(*found, tmp / "extracted").string() : "";
}

TEST(FindForgeInstaller, ConfiguredNameOrAForgeInstallerJar) {
  struct Case {
    std::vector<std::string> files;
    const char* configured;
    const char* expected;
  };
  // Either the configured name, matched regardless of case, or a ".jar" name holding both "forge"
  // and "installer" in either order is found; the rows with "forge.jar" and
  // "forge-installer.jar.txt" find nothing.
  const Case cases[] = {
      {{"readme.txt", "sub/FORGE-INSTALLER.JAR"}, "forge-installer.jar", "sub/FORGE-INSTALLER.JAR"},
      {{"deep/er/Forge-1.20.1-Installer.jar"},
       "forge-installer.jar",
       "deep/er/Forge-1.20.1-Installer.jar"},
      {{"my-setup.bin"}, "My-Setup.BIN", "my-setup.bin"},
      {{"forge-installer.jar.txt", "forge.jar", "installer.jar"}, "forge-installer.jar", ""},
      {{"installer-for-forge.JAR"}, "x.jar", "installer-for-forge.JAR"},
      {{}, "forge-installer.jar", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        found_name(c.files,
                   [&](const fs::path& dir) { return find_forge_installer(dir, c.configured); }),
        c.expected);
}

TEST(FindJavaInstaller, KnownNamesAndNameBeginnings) {
  struct Case {
    std::vector<std::string> files;
    const char* expected;
  };
  // Matches here include a bare "TEMURIN" and "jdk.txt", while "openjdk-17.msi", "my-jre.exe" and
  // "java-setup.exe" are rejected, so neither a plain substring test nor the extension decides.
  const Case cases[] = {
      {{"jre-8u392-windows-x64.exe"}, "jre-8u392-windows-x64.exe"},
      {{"jdk.txt"}, "jdk.txt"},
      {{"sub/OpenJDK.MSI"}, "sub/OpenJDK.MSI"},
      {{"Java-Installer.exe"}, "Java-Installer.exe"},
      {{"TEMURIN"}, "TEMURIN"},
      {{"AdoptiumSetup"}, "AdoptiumSetup"},
      {{"java-setup.exe", "openjdk-17.msi", "my-jre.exe", "x/java.exe"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(found_name(c.files, [](const fs::path& dir) { return find_java_installer(dir); }),
              c.expected);
}

TEST(InstallerFinders, WalkTheTreeWithoutFollowingLinksAndIgnoreMissingFolders) {
  TempDir tmp;
  tmp.write("outside/forge-installer.jar", "x");
  tmp.write("outside/jre.exe", "x");
  tmp.mkdir("extracted");
  fs::create_directory_symlink(tmp / "outside", tmp / "extracted" / "linked");
  fs::create_symlink(tmp / "outside" / "jre.exe", tmp / "extracted" / "jre-link.exe");
  // Both candidates are reachable only through links, one to a folder and one to a file, so
  // finding nothing shows that neither is followed.
  EXPECT_FALSE(find_forge_installer(tmp / "extracted", "forge-installer.jar"));
  EXPECT_FALSE(find_java_installer(tmp / "extracted"));

  EXPECT_FALSE(find_forge_installer(tmp / "missing", "forge-installer.jar"));
  EXPECT_FALSE(find_java_installer(tmp / "missing"));
  // A file where the folder should be is not a folder to search.
  EXPECT_FALSE(
      find_forge_installer(tmp / "outside" / "forge-installer.jar", "forge-installer.jar"));
  EXPECT_FALSE(find_java_installer(tmp / "outside" / "jre.exe"));

  // A name that is not valid Unicode is tested as the empty text: it never matches.
  tmp.write(
      "bad/\xFF"
      "forge-installer.jar",
      "x");
  tmp.write("bad/jre\xFF", "x");
  // The \xFF byte is placed before "forge-installer.jar" and after "jre", so no match can come
  // from the rest of either name.
  EXPECT_FALSE(find_forge_installer(tmp / "bad", "forge-installer.jar"));
  EXPECT_FALSE(find_java_installer(tmp / "bad"));
}

TEST(InstallerFinders, FirstMatchInWalkOrderWins) {
  TempDir tmp;
  tmp.write("x/forge-installer.jar", "x");
  tmp.write("x/forge-1.20-installer.jar", "x");
  std::string first;
  // The entry that directory_iterator yields first is read here rather than assumed, because
  // directory order differs between file systems.
  for (auto& e : fs::directory_iterator(tmp / "x")) {
    first = e.path().string();
    break;
  }
  EXPECT_EQ(find_forge_installer(tmp / "x", "forge-installer.jar")->string(), first);
}

}  // namespace
}  // namespace veltrane
