/*
 * Tests the installer's file helpers: the private work root and its run folders, file copies that
 * replace targets whole, recursive file counts and folder moves. Each test gets a fresh TempDir
 * for its data and a second one set as TMPDIR, so work_root_dir() resolves inside the test.
 * Helpers that can fail return a value that tests as false and carries a non-empty error text. The
 * tests check both the result and what is left on disk afterwards.
 */
#include "core/installer/utils/file_helpers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;

// Every test gets its own system temp folder, so the work root is private to it.
class FileHelpers : public ::testing::Test {
 protected:
  // Pointing TMPDIR at tmp_ puts the work root under tmp_, apart from the data trees that tests
  // build in dir_.
  FileHelpers() { env_.set("TMPDIR", tmp_.str()); }
  fs::path work_root() const { return tmp_.path() / "veltrane_work"; }

  TempDir dir_;
  TempDir tmp_;
  testing::EnvGuard env_;
};

// Sorting makes the listing independent of directory order, so a test can compare it whole and see
// that no stray temporary file is left beside a target.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileHelpers, EnsureDirCreatesParentsAndAcceptsAnExistingFolder) {
  fs::path deep = dir_ / "a/b/c";
  ASSERT_TRUE(ensure_dir(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // A second call on a folder that already exists must still succeed.
  EXPECT_TRUE(ensure_dir(deep));

  dir_.write("file", "x");
  // A regular file in the middle of the path makes creation impossible, which must come back as an
  // error rather than an exception.
  auto blocked = ensure_dir(dir_ / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
}

TEST_F(FileHelpers, RunFoldersLiveInAPrivateWorkRoot) {
  EXPECT_EQ(work_root_dir(), work_root());
  auto run = new_run_dir();
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->parent_path(), work_root());
  std::string name = run->filename().string();
  // The name must be "run_" plus 15 characters, with an underscore at index 12: eight characters,
  // an underscore, then six.
  ASSERT_EQ(name.size(), 4u + 15u) << name;
  EXPECT_EQ(name.substr(0, 4), "run_");
  EXPECT_EQ(name[12], '_');
  EXPECT_TRUE(fs::is_directory(*run));
  struct stat st {};
  // Only the permission bits are compared, and 0700 means no access for group or others.
  ASSERT_EQ(::stat(work_root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Runs started within one second still get folders of their own.
  auto second = new_run_dir(), third = new_run_dir();
  ASSERT_TRUE(second && third);
  EXPECT_NE(*second, *run);
  EXPECT_NE(*third, *second);
  // A fresh, empty folder shows that a same-second run was not handed an existing folder.
  EXPECT_TRUE(fs::is_empty(*second));
}

TEST_F(FileHelpers, RunFolderIsRefusedInAWorkRootPlantedByOthers) {
  // A link under the expected name must not redirect the run folder elsewhere.
  fs::path elsewhere = dir_.mkdir("elsewhere");
  fs::create_directory_symlink(elsewhere, work_root());
  // Besides failing, nothing may have been created through the link, which is why the linked
  // folder must stay empty.
  EXPECT_FALSE(new_run_dir());
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // fs::remove on a link deletes the link itself, not the folder it names.
  fs::remove(work_root());

  // Nor may another user's folder be used.
  fs::create_directory(work_root());
  // Giving the folder an owner id other than the effective user's makes it look as if another
  // account created it; the test needs this chown to succeed.
  ASSERT_EQ(::chown(work_root().c_str(), ::geteuid() + 4242, ::getegid()), 0);
  auto refused = new_run_dir();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another user"), std::string::npos) << refused.error();
}

TEST_F(FileHelpers, WithoutTmpdirTheWorkRootIsInTheUsersCacheFolder) {
  // Not in the shared /tmp, where another account could make "veltrane_work" first.
  env_.unset("TMPDIR");
  // With TMPDIR gone, XDG_CACHE_HOME is the next place looked at.
  env_.set("XDG_CACHE_HOME", (dir_ / "cache").string());
  fs::path root = dir_ / "cache" / "veltrane_work";
  EXPECT_EQ(work_root_dir(), root);
  auto run = new_run_dir();
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->parent_path(), root);
  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  remove_work_root();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::is_directory(dir_ / "cache")) << "only the work root goes";

  env_.unset("XDG_CACHE_HOME");
  env_.set("HOME", (dir_ / "home").string());
  // With neither variable set, the root falls back to HOME plus ".cache".
  EXPECT_EQ(work_root_dir(), dir_ / "home" / ".cache" / "veltrane_work");

  // The ownership check holds there too.
  fs::path cache_root = dir_ / "home" / ".cache" / "veltrane_work";
  // The chown must succeed, so the folder already exists here, and the only call since HOME was
  // set is work_root_dir().
  ASSERT_EQ(::chown(cache_root.c_str(), ::geteuid() + 4242, ::getegid()), 0);
  auto refused = new_run_dir();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another user"), std::string::npos) << refused.error();
}

TEST_F(FileHelpers, RunFolderErrorWhenAFileHoldsTheWorkRootName) {
  // A regular file under the work root's name blocks the folder from being made.
  tmp_.write("veltrane_work", "x");
  auto run = new_run_dir();
  ASSERT_FALSE(run);
  EXPECT_FALSE(run.error().empty());
  EXPECT_EQ(work_root_dir(), work_root());  // the path comes back all the same
}

TEST_F(FileHelpers, RemoveWorkRootTakesEarlierRunsWithIt) {
  auto run = new_run_dir();
  ASSERT_TRUE(run);
  // A nested tree shaped like an older run and a partial download both sit under the root, so
  // removal must be recursive.
  fs::create_directories(work_root() / "run_20200101_000000/extracted/mods");
  std::ofstream(*run / "modpack.zip.part") << "partial";
  remove_work_root();
  EXPECT_FALSE(fs::exists(work_root()));
  // A second removal finds nothing and must neither fail nor throw.
  remove_work_root();  // nothing there: no error either
}

TEST_F(FileHelpers, CopyFileCreatesParentsAndKeepsTheMode) {
  fs::path src = dir_.write("src/run.sh", "#!/bin/sh\n");
  // Replacing the mode with owner_all gives 0700, so the exec bit is set and can be checked on the
  // copy.
  fs::permissions(src, fs::perms::owner_all, fs::perm_options::replace);
  fs::path dst = dir_ / "out/deep/run.sh";
  ASSERT_TRUE(copy_file(src, dst));
  EXPECT_EQ(read_all(dst), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(dst).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  fs::path empty = dir_.write("src/empty", "");
  // A zero-byte source must still produce a regular, empty target.
  ASSERT_TRUE(copy_file(empty, dir_ / "out/empty"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out/empty"));
  EXPECT_EQ(fs::file_size(dir_ / "out/empty"), 0u);
}

TEST_F(FileHelpers, CopyFileReplacesAFileOrALinkButNotWhatTheLinkNames) {
  fs::path src = dir_.write("src/options.txt", "new");
  fs::path old_file = dir_.write("game/options.txt", "old contents that are longer");
  // The old target is read-only and 28 bytes long against 3 new bytes; reading back exactly "new"
  // shows it was replaced whole, not written over in place.
  fs::permissions(old_file, fs::perms::owner_read, fs::perm_options::replace);  // read-only
  ASSERT_TRUE(copy_file(src, old_file));
  EXPECT_EQ(read_all(old_file), "new");

  fs::path precious = dir_.write("precious.txt", "keep me");
  fs::path link = dir_ / "game/servers.dat";
  fs::create_symlink(precious, link);
  // Copying onto a symlink must replace the link with a regular file and leave the file it pointed
  // at as it was.
  ASSERT_TRUE(copy_file(src, link));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_all(link), "new");
  EXPECT_EQ(read_all(precious), "keep me");
  // Only the two target names remain, so no temporary file is left in the folder.
  EXPECT_EQ(names_in(dir_ / "game"), (std::vector<std::string>{"options.txt", "servers.dat"}));
}

TEST_F(FileHelpers, CopyFileErrors) {
  fs::path src = dir_.write("src/a.txt", "a");
  fs::path blocker = dir_.write("blocker", "I am a file");
  fs::path folder_target = dir_.mkdir("game/mods");
  dir_.write("game/mods/user.jar", "user data");
  struct Case {
    const char* what;
    fs::path source, target;
  } cases[] = {
      {"missing source", dir_ / "src/missing", dir_ / "out/a"},
      {"source is a folder", dir_ / "src", dir_ / "out/b"},
      {"parent of target is a file", src, blocker / "a.txt"},
      {"target is a folder", src, folder_target},
  };
  // Every case must fail with a message, and the checks after the loop show that no failure
  // altered or created anything.
  for (const auto& c : cases) {
    auto copied = copy_file(c.source, c.target);
    ASSERT_FALSE(copied) << c.what;
    EXPECT_FALSE(copied.error().empty()) << c.what;
  }
  EXPECT_EQ(read_all(blocker), "I am a file");
  EXPECT_EQ(read_all(folder_target / "user.jar"), "user data");
  EXPECT_FALSE(fs::exists(dir_ / "out/a"));
  EXPECT_FALSE(fs::exists(dir_ / "out/b"));
}

TEST_F(FileHelpers, FailedCopyKeepsTheOldTargetAndLeavesNoPartialFile) {
  // Reading this process's memory at offset 0 fails with an I/O error partway through a copy.
  fs::path target = dir_.write("game/options.txt", "the user's options");
  // The copy fails mid-read, after the destination has already been opened.
  auto copied = copy_file("/proc/self/mem", target);
  ASSERT_FALSE(copied);
  EXPECT_EQ(read_all(target), "the user's options");
  // The old contents survive and the folder holds only the target, so the partial data went to a
  // file that was cleaned up.
  EXPECT_EQ(names_in(dir_ / "game"), std::vector<std::string>{"options.txt"});

  // When there was no old target, a failed copy must not leave one behind.
  auto fresh = copy_file("/proc/self/mem", dir_ / "game/servers.dat");
  ASSERT_FALSE(fresh);
  EXPECT_FALSE(fs::exists(dir_ / "game/servers.dat"));
}

TEST_F(FileHelpers, CountFilesCountsPlainFilesAtEveryDepthOnly) {
  dir_.write("pack/a.jar", "a");
  dir_.write("pack/sub/b.cfg", "b");
  dir_.write("pack/sub/deeper/c.cfg", "");
  dir_.mkdir("pack/empty");
  fs::path outside = dir_.write("outside/big.bin", "x");
  fs::create_symlink(outside, dir_ / "pack/link-to-file");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "pack/link-to-dir");
  // Three files count: a.jar, b.cfg and the empty c.cfg; the empty folder, the file link and
  // everything behind the folder link do not.
  EXPECT_EQ(count_files(dir_ / "pack"), 3u);
  EXPECT_EQ(count_files(dir_ / "missing"), 0u);
  // A missing path and a plain file both count as zero rather than failing.
  EXPECT_EQ(count_files(dir_ / "pack/a.jar"), 0u);
}

// A tree with nested folders, an empty folder and files, for the move tests.
void make_tree(const TempDir& d, const std::string& root) {
  d.write(root + "/a.jar", "A");
  d.write(root + "/sub/b.cfg", "B");
  d.mkdir(root + "/empty");
}

void expect_tree(const fs::path& root) {
  EXPECT_EQ(read_all(root / "a.jar"), "A");
  EXPECT_EQ(read_all(root / "sub/b.cfg"), "B");
  EXPECT_TRUE(fs::is_directory(root / "empty"));
}

TEST_F(FileHelpers, MoveDirRenamesAndIgnoresAMissingSource) {
  make_tree(dir_, "game/mods");
  ASSERT_TRUE(move_dir(dir_ / "game/mods", dir_ / "game/mods_backup"));
  EXPECT_FALSE(fs::exists(dir_ / "game/mods"));
  expect_tree(dir_ / "game/mods_backup");

  // A missing source counts as done, and no target is made for it.
  EXPECT_TRUE(move_dir(dir_ / "game/missing", dir_ / "game/missing_backup"));
  EXPECT_FALSE(fs::exists(dir_ / "game/missing_backup"));
}

TEST_F(FileHelpers, MoveDirCopiesAcrossFileSystemsWhenRenameIsRefused) {
  // A rename between two file systems fails, so the tree is copied and the source removed.
  struct stat here {
  }, shm{};
  // The test is skipped unless /dev/shm exists and sits on a different device from the test's temp
  // folder.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  // The destructor clears the folder under /dev/shm even when an assertion ends the test early.
  struct RemoveAfter {
    fs::path path;
    ~RemoveAfter() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } other{fs::path("/dev/shm") / dir_.path().filename()};
  fs::path target = other.path / "mods_backup";
  make_tree(dir_, "game/mods");
  auto moved = move_dir(dir_ / "game/mods", target);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(fs::exists(dir_ / "game/mods"));
  expect_tree(target);
}

TEST_F(FileHelpers, FailedMoveLeavesTheSourceUntouched) {
  make_tree(dir_, "game/mods");
  fs::path blocker = dir_.write("blocker", "file");
  // The target's parent is a regular file, so the move cannot begin.
  auto moved = move_dir(dir_ / "game/mods", blocker / "mods_backup");
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().empty());
  // After the failed move the whole source tree must still be present.
  expect_tree(dir_ / "game/mods");
}

}  // namespace
}  // namespace veltrane
