#include "core/installer/utils/version_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::read_all;
using veltrane::testing::TempDir;

TEST(LooksLikeHtml, TagsAnywhereOrADoctypeAtTheStart) {
  struct Case {
    const char* text;
    bool html;
  };
  const Case cases[] = {
      {"1.2.3", false},
      {"", false},
      {"  \n<!DOCTYPE html><p>not found</p>", true},
      {"<HTML>", true},
      {"error </Html>", true},
      {"x <head>", true},
      {"2.0.1\n\n<BODY>", true},
      {"x <!doctype", false},  // a DOCTYPE counts only at the start
      {"<htm", false},
      {"\xE3\x80\x80<html>", true},  // Unicode white space before it
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_html(c.text), c.html) << c.text;
}

TEST(ReadInstalledVersion, FirstExistingMarkerDecides) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> folders;
    const char* expected;
  };
  const Case cases[] = {
      {"no marker", {}, {}, "none"},
      {"own marker", {{"veltraneversion.qvtx", "2.0.1\n"}}, {}, "2.0.1"},
      {"own wins over siblings",
       {{"veltraneversion.qvtx", "3.0\n"}, {"duskversion.qvtx", "2.0\n"}},
       {},
       "3.0"},
      {"second sibling with CR LF", {{"emberlyversion.qvtx", "1.4.0\r\n"}}, {}, "1.4.0"},
      {"own marker is a folder", {{"duskversion.qvtx", "2.0\n"}}, {"veltraneversion.qvtx"}, "none"},
      {"own marker is empty",
       {{"veltraneversion.qvtx", ""}, {"duskversion.qvtx", "2.0\n"}},
       {},
       "none"},
      {"own marker not UTF-8",
       {{"veltraneversion.qvtx", "2.0\xFF\n"}, {"duskversion.qvtx", "2.0\n"}},
       {},
       "none"},
      {"HTML on a later line", {{"veltraneversion.qvtx", "2.0.1\nx\n<body>\n"}}, {}, "none"},
      {"error page", {{"veltraneversion.qvtx", "<!DOCTYPE HTML>\n<p>404</p>"}}, {}, "none"},
      {"blank lines first", {{"veltraneversion.qvtx", "\n \r\n\t2.0.1 \r\nnext"}}, {}, "2.0.1"},
      {"first line kept whole", {{"veltraneversion.qvtx", "  BETA-1.2 rc\n"}}, {}, "BETA-1.2 rc"},
      {"only white space", {{"veltraneversion.qvtx", " \n\xC2\xA0\n"}}, {}, "none"},
      {"none itself", {{"veltraneversion.qvtx", "none\n"}}, {}, "none"},
      {"no line feed", {{"duskversion.qvtx", "1.0"}}, {}, "1.0"},
      {"two carriage returns", {{"veltraneversion.qvtx", "1.0\r\r\n"}}, {}, "1.0"},
  };
  for (const auto& c : cases) {
    TempDir game;
    for (const auto& [name, content] : c.files) game.write(name, content);
    for (const auto& name : c.folders) game.mkdir(name);
    EXPECT_EQ(read_installed_version(game.str()), c.expected) << c.what;
  }
}

TEST(ReadInstalledVersion, BadMarkersGiveNone) {
  TempDir game;
  EXPECT_EQ(read_installed_version((game / "missing-folder").string()), "none");
  EXPECT_EQ(read_installed_version(""), "none");

  // A marker far larger than any version file (sparse, so it costs no disk).
  auto huge = game.write("veltraneversion.qvtx", "");
  fs::resize_file(huge, std::uintmax_t{32} << 30);
  EXPECT_EQ(read_installed_version(game.str()), "none");

  // A link to a device that never ends, and a FIFO without a writer.
  fs::remove(huge);
  fs::create_symlink("/dev/zero", huge);
  EXPECT_EQ(read_installed_version(game.str()), "none");
  fs::remove(huge);
  ASSERT_EQ(::mkfifo(huge.c_str(), 0600), 0);
  EXPECT_EQ(read_installed_version(game.str()), "none");
}

TEST(WriteVersionMarker, WritesTheTrimmedVersionAndOneLineFeed) {
  TempDir tmp;
  const fs::path game = tmp / "new" / "game";
  ASSERT_TRUE(write_version_marker(game.string(), " \t2.1.0\xE3\x80\x80 "));
  EXPECT_EQ(read_all(game / "veltraneversion.qvtx"), "2.1.0\n");
  EXPECT_EQ(read_installed_version(game.string()), "2.1.0");

  ASSERT_TRUE(write_version_marker(game.string(), "3"));  // replaces the content
  EXPECT_EQ(read_all(game / "veltraneversion.qvtx"), "3\n");
  ASSERT_TRUE(write_version_marker(game.string(), "  "));
  EXPECT_EQ(read_all(game / "veltraneversion.qvtx"), "\n");
  EXPECT_EQ(read_installed_version(game.string()), "none");
  EXPECT_FALSE(fs::exists(game / "duskversion.qvtx"));
  EXPECT_FALSE(fs::exists(game / "emberlyversion.qvtx"));
}

TEST(WriteVersionMarker, ReportsTheFailingOperation) {
  TempDir tmp;
  auto file = tmp.write("file", "x");
  auto blocked = write_version_marker((file / "game").string(), "1.0");  // parent is a file
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());

  tmp.mkdir("game/veltraneversion.qvtx");  // the marker is a folder
  auto is_folder = write_version_marker((tmp / "game").string(), "1.0");
  ASSERT_FALSE(is_folder);
  EXPECT_FALSE(is_folder.error().empty());
}

TEST(VersionTexts, BetaPrefix) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"BETA-1.2", "1.2"},      {"beta 1.2", "1.2"},      {"Beta-", ""}, {"beta", "beta"},
      {"BETA_1.2", "BETA_1.2"}, {"  bEtA-  1.2 ", "1.2"}, {"", ""},      {"   ", ""},
      {"1.2", "1.2"},           {"betax1", "betax1"}};
  for (const auto& c : cases) EXPECT_EQ(strip_beta_prefix(c.in), c.out) << c.in;
}

TEST(VersionTexts, ComparisonAndDisplayForms) {
  struct Case {
    const char* version;
    const char* channel;
    const char* effective;
    const char* display;
  };
  const Case cases[] = {
      {"None", "release", "", "none"},
      {"nOnE", "beta", "", "none"},
      {"", "beta", "", ""},
      {"  ", "release", "", ""},
      {"BETA-1.2", "release", "BETA-1.2", "BETA-1.2"},
      {"BETA-1.2", "beta", "1.2", "BETA-1.2"},
      {"BETA-none", "beta", "none", "none"},
      {"1.2", "beta", "1.2", "BETA-1.2"},
      {"beta 1.2", "beta", "1.2", "BETA-1.2"},
      {"BETA-", "beta", "", "none"},
      {" 2.0.1 ", "release", "2.0.1", "2.0.1"},
      {"1.2", " Beta ", "1.2", "BETA-1.2"},  // the channel is normalised (trimmed)
      {"1.2", "betas", "1.2", "1.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(effective_version(c.version, c.channel), c.effective)
        << c.version << " on " << c.channel;
    EXPECT_EQ(display_version(c.version, c.channel), c.display) << c.version << " on " << c.channel;
  }
}

}  // namespace
}  // namespace veltrane
