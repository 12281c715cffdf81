/*
 * Checks the filesystem helpers: existence tests, reading and writing with error text, atomic
 * replacement, size-limited reads, a recursive file walk, and path text conversion. Each test
 * works inside its own TempDir. The failure cases assert only that a result is empty, or that it
 * carries a non-empty error, never the wording of that error.
 */
#include "core/platform/filesystem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/temp_dir.hpp"

namespace veltrane::platform {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::TempDir;

TEST(Filesystem, ExistenceTestsDoNotFollowAFinalLinkUnlessAsked) {
  TempDir tmp;
  auto file = tmp.write("f", "x");
  fs::create_directory_symlink(tmp / "missing", tmp / "dangling");
  EXPECT_TRUE(path_exists(file));
  // The link points at nothing, yet it counts as existing, because path_exists looks at the link
  // itself rather than its target.
  EXPECT_TRUE(path_exists(tmp / "dangling"));
  EXPECT_FALSE(path_exists(tmp / "nothing"));
  EXPECT_TRUE(is_file(file));
  EXPECT_FALSE(is_file(tmp.path()));
  EXPECT_TRUE(is_dir(tmp.path()));
  EXPECT_FALSE(is_dir(file));
}

TEST(Filesystem, ReadAndWriteReportTheSystemsErrors) {
  TempDir tmp;
  auto file = tmp.write("blocker", "content");
  ASSERT_TRUE(write_file(tmp / "out", "abc"));
  EXPECT_EQ(read_file(tmp / "out"), "abc");
  // Writing an empty string truncates the file to zero length instead of leaving the old bytes in
  // place.
  ASSERT_TRUE(write_file(tmp / "out", ""));  // replaces the whole content
  EXPECT_EQ(read_file(tmp / "out"), "");

  EXPECT_FALSE(read_file(tmp.path()));  // a folder
  EXPECT_FALSE(read_file(tmp / "missing"));
  // The parent path is a regular file, so both the write and create_dirs fail with an error rather
  // than a crash or an exception.
  auto blocked = write_file(file / "child", "x");  // parent is a regular file
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
  EXPECT_FALSE(create_dirs(file / "sub"));
  EXPECT_TRUE(create_dirs(tmp / "a" / "b" / "c"));
}

TEST(Filesystem, ReplaceFileSwapsTheWholeContentInOneStep) {
  TempDir tmp;
  const auto file = tmp.write("dir/settings.json", "old content that is longer");
  // The unusual group-read bit is set here so the test can check that the replacement keeps the
  // original file's mode.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link stays a link; its target gets the content.
  const auto target = tmp.write("real/target.json", "old");
  // The replacement must write through the link to its target, not swap the link for a plain file.
  fs::create_symlink(target, tmp / "dir" / "link.json");
  ASSERT_TRUE(replace_file(tmp / "dir" / "link.json", "through the link"));
  EXPECT_TRUE(fs::is_symlink(tmp / "dir" / "link.json"));
  EXPECT_EQ(read_file(target), "through the link");

  ASSERT_TRUE(replace_file(tmp / "dir" / "fresh.json", ""));
  EXPECT_EQ(read_file(tmp / "dir" / "fresh.json"), "");
  // There are three entries: settings.json, link.json and fresh.json. Any count above that would
  // mean a temporary file was left behind by replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "dir"), fs::directory_iterator()), 3);

  EXPECT_FALSE(replace_file(tmp / "missing" / "f", "x"));
  tmp.mkdir("dir/a-folder");
  EXPECT_FALSE(replace_file(tmp / "dir" / "a-folder", "x"));
  // The new folder raises the count to four, so the failed replacements left no stray temporary
  // files either.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "dir"), fs::directory_iterator()), 4);
}

TEST(Filesystem, ReadStopsAtTheSizeLimit) {
  TempDir tmp;
  auto file = tmp.write("f", "12345");
  EXPECT_EQ(read_file(file, 5), "12345");
  // The limit is inclusive. A 5-byte file reads with a limit of 5 and fails with a limit of 4,
  // rather than being cut short.
  EXPECT_FALSE(read_file(file, 4));
  // A device that never ends, and a sparse file far larger than memory.
  EXPECT_FALSE(read_file("/dev/zero", 1 << 20));
  auto sparse = tmp.write("sparse", "");
  // The file is resized to 64 GiB without writing data, so reading it must stop at the limit
  // instead of trying to load it all.
  fs::resize_file(sparse, std::uintmax_t{64} << 30);
  EXPECT_FALSE(read_file(sparse, 1 << 20));
  // A FIFO in a file's place fails at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_file(tmp / "fifo"));
}

TEST(Filesystem, WalkVisitsPlainFilesWithoutFollowingLinks) {
  TempDir tmp;
  tmp.write("root/a.txt", "");
  tmp.write("root/sub/deeper/b.txt", "");
  tmp.write("outside/c.txt", "");
  fs::create_directory_symlink(tmp / "outside", tmp / "root" / "link-to-dir");
  fs::create_symlink(tmp / "root" / "a.txt", tmp / "root" / "link-to-file");

  std::set<std::string> seen;
  walk_files(tmp / "root", [&](const fs::path& p) {
    seen.insert(fs::relative(p, tmp / "root").string());
    return true;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a.txt", "sub/deeper/b.txt"}));

  int visited = 0;
  // The callback returns false on its very first call, so the walk must stop after exactly one
  // file.
  walk_files(tmp / "root", [&](const fs::path&) { return ++visited < 1; });
  EXPECT_EQ(visited, 1);  // returning false stops the walk

  int none = 0;
  // A missing root gives an empty walk, with no callback calls.
  walk_files(tmp / "missing", [&](const fs::path&) { return ++none > 0; });
  EXPECT_EQ(none, 0);
}

TEST(Filesystem, PathTextAndJoin) {
  EXPECT_EQ(path_text(fs::path("/a/\xFF")), "/a/\xEF\xBF\xBD");
  EXPECT_EQ(join_text("/home/u", ".config/veltrane"), "/home/u/.config/veltrane");
  // This only checks that free space can be queried for the system temp folder.
  EXPECT_TRUE(free_space(fs::temp_directory_path()).has_value());
}

}  // namespace
}  // namespace veltrane::platform
