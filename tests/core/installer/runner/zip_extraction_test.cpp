/*
 * Tests the zip extraction step on fixture archives and on archives built at run time. It covers
 * compression methods, encryption and passwords, name resolution below the target, progress
 * events, cancelling and failures. The suite runs each test twice, with one thread and with four
 * worker threads, and expects the same result, events and files. HookedSink records events and can
 * run a hook after each progress event; the cancel tests use this to raise the cancel flag at a
 * chosen point. tree and outside_target compare what was written inside and outside the target
 * folder.
 */
#include "core/installer/runner/zip_extraction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "support/operation_context.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::fixture_data;
using testing::kFixturePassword;
using testing::kFixtureSmall;
using testing::pattern_bytes;
using testing::read_all;
using testing::RecordingSink;
using testing::TempDir;
using testing::write_zip;
using testing::zip_fixture;
using testing::ZipItem;

// The piece size the expected events assume: one progress event follows each piece an entry is
// written in.
constexpr std::size_t kChunk = 64 * 1024;

// Records events; `on_progress` runs after each "progress" event (on the extracting thread).
class HookedSink : public RecordingSink {
 public:
  void emit(const std::string& event, const ProgressPayload& payload) override {
    RecordingSink::emit(event, payload);
    // The counter is incremented before the hook runs, so the first progress event passes 1.
    if (payload.kind == "progress" && on_progress) on_progress(++progress_events);
  }
  std::function<void(int)> on_progress;
  int progress_events = 0;
};

// Everything below a folder: "name/" for folders, file contents for files.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Paths are relative to root; a folder is listed with a trailing slash and an empty value.
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = read_all(it->path());
  }
  return out;
}

// The step percentages a sequential extraction reports for files of these sizes, in order.
std::vector<int> expected_percents(const std::vector<std::size_t>& sizes) {
  std::uint64_t total = 0, written = 0;
  for (std::size_t s : sizes) total += s;
  std::vector<int> out;
  for (std::size_t s : sizes)
    for (std::size_t done = 0; done < s; done += kChunk) {
      written += std::min(kChunk, s - done);
      out.push_back(static_cast<int>(std::min<std::uint64_t>(written * 100 / total, 100)));
    }
  return out;
}

// Every extraction test runs on the calling thread alone and with four worker threads: the
// results, events and files left behind must be the same.
class ZipExtraction : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    // Step 3 of 10, so overall percents run from 20 to 29.
    ctx = testing::make_operation_context({.sink = sink, .current_step = 3});
    // Every test starts with the fixture password; tests that need a different one replace it.
    ctx.request.settings.archivePassword = kFixturePassword;
    target = dir / "extracted";
  }

  StepResult extract(const fs::path& archive) {
    // The test parameter sets the worker thread count.
    return extract_zip_archive(ctx, archive, target, ExtractionTuning{GetParam()});
  }

  fs::path make_zip(const std::vector<ZipItem>& items, const std::string& name = "archive.zip") {
    fs::path path = dir / name;
    write_zip(path, items);
    return path;
  }

  std::vector<int> step_percents() const {
    std::vector<int> out;
    for (const auto& e : sink->of_kind("progress")) out.push_back(*e.stepProgress);
    return out;
  }

  // What the temporary folder holds besides the archives: nothing may land outside the target.
  std::vector<std::string> outside_target() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      // The archives sit next to the target and are not counted.
      if (name != "extracted" && entry.path().extension() != ".zip") out.push_back(name);
    }
    return out;
  }

  TempDir dir;
  std::shared_ptr<HookedSink> sink = std::make_shared<HookedSink>();
  OperationContext ctx;
  fs::path target;
};

INSTANTIATE_TEST_SUITE_P(Threads, ZipExtraction, ::testing::Values(1u, 4u), [](const auto& info) {
  return info.param == 1 ? "OneThread" : "FourThreads";
});

TEST_P(ZipExtraction, ExtractsEveryMethodAndEncryption) {
  const std::map<std::string, std::string> expected{
      {"data.bin", fixture_data()}, {"small.txt", kFixtureSmall}, {"empty.txt", ""}};
  // Twelve fixtures: four compression methods, each plain, with traditional encryption and with
  // AES, all holding the same three files.
  for (const char* method : {"store", "deflate", "bzip2", "zstd"})
    for (const char* encryption : {"plain", "zipcrypto", "aes"}) {
      std::string fixture = std::string(method) + "_" + encryption + ".zip";
      fs::remove_all(target);
      EXPECT_EQ(extract(zip_fixture(fixture)), StepResult::ok()) << fixture;
      EXPECT_EQ(tree(target), expected) << fixture;
    }
  fs::remove_all(target);
  EXPECT_EQ(extract(zip_fixture("7z_aes128.zip")), StepResult::ok());
  EXPECT_EQ(read_all(target / "docs" / "data.bin"), fixture_data());
}

TEST_P(ZipExtraction, SendsOneEventPerChunkWritten) {
  EXPECT_EQ(extract(make_zip({{"pack/one.bin", pattern_bytes(200 * 1024)}})), StepResult::ok());
  auto events = sink->of_kind("progress");
  ASSERT_EQ(events.size(), 4u);
  // One 200 KiB entry is four pieces: 32, 64, 96 and 100 %.
  EXPECT_EQ(step_percents(), (std::vector<int>{32, 64, 96, 100}));
  std::vector<int> overall;
  for (const auto& e : events) {
    overall.push_back(*e.overallProgress);
    EXPECT_EQ(e.stepIndex, 3);
    EXPECT_EQ(e.totalSteps, 10);
    EXPECT_EQ(e.statusMessage, "Extracting archive...");
    EXPECT_EQ(e.stepName, "Extracting archive...");
  }
  // Overall is 20 + p * 10 / 100, rounded down and capped one short of step 4's start. So 32 gives
  // 23, and 96 and 100 both give 29.
  EXPECT_EQ(overall, (std::vector<int>{23, 26, 29, 29}));
  EXPECT_EQ(sink->events().size(), 4u);  // no other events
}

TEST_P(ZipExtraction, ReportsChunksOfAllEntriesInArchiveOrder) {
  // The sizes fall on both sides of the piece boundary (65536 and 65537) and include 0 and tiny
  // files.
  const std::vector<std::size_t> sizes{65536, 1, 150000, 0, 70000, 3, 300000, 65537};
  std::vector<ZipItem> items;
  std::map<std::string, std::string> expected;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
    // Even indices are deflated and odd ones stored, spread over three folders.
    items.push_back({name, pattern_bytes(sizes[i], static_cast<unsigned>(i + 1)),
                     i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE});
    expected[name] = items.back().data;
    expected["d" + std::to_string(i % 3) + "/"] = "";
  }
  items.push_back({"docs/", "", ZIP_CM_STORE});
  expected["docs/"] = "";
  EXPECT_EQ(extract(make_zip(items)), StepResult::ok());
  EXPECT_EQ(step_percents(), expected_percents(sizes));
  EXPECT_EQ(tree(target), expected);
}

TEST_P(ZipExtraction, FoldersAndEmptyFilesSendNoEvents) {
  auto archive = make_zip({{"docs/", "", ZIP_CM_STORE},
                           {"x/y/", "", ZIP_CM_STORE},
                           {"x/y/z.txt", "", ZIP_CM_DEFLATE},
                           {"empty.txt", "", ZIP_CM_STORE}});
  EXPECT_EQ(extract(archive), StepResult::ok());
  // Folders and empty files produce no event at all, not even one at 0 %.
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(tree(target),
            (std::map<std::string, std::string>{
                {"docs/", ""}, {"x/", ""}, {"x/y/", ""}, {"x/y/z.txt", ""}, {"empty.txt", ""}}));
}

TEST_P(ZipExtraction, ResolvesNamesBelowTheTarget) {
  auto archive = make_zip({{"a/../b.txt", "b"},
                           {"x/y/z.txt", "z"},
                           {"config\\forge\\client.toml", "toml"},
                           {"./dot.txt", "dot"}});
  EXPECT_EQ(extract(archive), StepResult::ok());
  // Dot-dot steps are resolved within the name, backslashes split the name like slashes, and a
  // leading ./ is dropped.
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"b.txt", "b"},
                                                              {"x/", ""},
                                                              {"x/y/", ""},
                                                              {"x/y/z.txt", "z"},
                                                              {"config/", ""},
                                                              {"config/forge/", ""},
                                                              {"config/forge/client.toml", "toml"},
                                                              {"dot.txt", "dot"}}));
}

TEST_P(ZipExtraction, BlocksNamesThatLeaveTheTarget) {
  for (std::string name : {"../outside.txt", "/abs.txt", "C:\\evil.txt", "a/../../b.txt",
                           "\\\\server\\share\\x.txt", "sub\\..\\..\\evil.txt"}) {
    fs::remove_all(target);
    // A fresh sink for each name, so the event count covers only this extraction.
    sink = std::make_shared<HookedSink>();
    ctx.app_handle = sink;
    auto archive =
        make_zip({{"first.txt", pattern_bytes(100000)}, {name, "evil"}, {"after.txt", "after"}});
    EXPECT_EQ(extract(archive), StepResult::failed("Blocked path traversal in zip entry: " + name));
    EXPECT_EQ(tree(target),
              (std::map<std::string, std::string>{{"first.txt", pattern_bytes(100000)}}))
        << name;
    // 100000 bytes are two pieces, so both events come from the first entry.
    EXPECT_EQ(step_percents().size(), 2u) << name;
    EXPECT_TRUE(outside_target().empty()) << name;
  }
  // The absolute name was not written at the file system root either.
  EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_P(ZipExtraction, NamesHoldingANulAreBlocked) {
  // libzip alone hands such a name over with a space for the NUL, and where trailing spaces of
  // a path component are dropped (Windows), ".. " leaves the target.
  auto patched = make_zip({{"aXb.txt", "nul", ZIP_CM_STORE}});
  std::string bytes = read_all(patched);
  // Replaces the X in every copy of the name in the file, so the entry's stored name holds a NUL.
  for (std::size_t at = bytes.find("aXb.txt"); at != std::string::npos; at = bytes.find("aXb.txt"))
    bytes[at + 1] = '\0';
  testing::put_bytes(patched, bytes);
  struct Case {
    fs::path archive;
    std::string name;
    std::map<std::string, std::string> written;
  } cases[] = {
      {patched, std::string("a\0b.txt", 7), {}},
      {zip_fixture("nul_names.zip"), std::string("..\0/evil.txt", 12), {{"a b.txt", "space\n"}}},
  };
  // Whatever came before the blocked entry stays written, and nothing lands outside the target.
  for (const Case& c : cases) {
    fs::remove_all(target);
    EXPECT_EQ(extract(c.archive),
              StepResult::failed("Blocked path traversal in zip entry: " + c.name))
        << c.archive;
    EXPECT_EQ(tree(target), c.written) << c.archive;
    EXPECT_TRUE(outside_target().empty()) << c.archive;
  }
}

TEST_P(ZipExtraction, WritesEntriesUnderTheirDecodedNames) {
  EXPECT_EQ(extract(zip_fixture("names.zip")), StepResult::ok());
  // Every name is written as UTF-8 bytes, however the fixture stores it.
  EXPECT_EQ(tree(target),
            (std::map<std::string, std::string>{
                {"caf\xC3\xA9.txt", "cp437\n"},
                {"na\xC3\xAFve-\xC3\xBC.txt", "utf8\n"},
                {"\xE2\x94\x9C\xE2\x8C\x90t\xE2\x94\x9C\xE2\x8C\x90.txt", "cp437 too\n"},
                {"na\xC3\xAFve 2.txt", "unicode path\n"}}));
}

TEST_P(ZipExtraction, StatedSizesThatDoNotFitTheVolumeFailBeforeAnythingIsWritten) {
  // A few hundred bytes stating 2^62 bytes of data: the writing pass would only fill the disk.
  EXPECT_EQ(extract(zip_fixture("huge_sizes.zip")),
            StepResult::failed("Not enough free disk space for download/extract."));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(sink->of_kind("progress").empty());
  EXPECT_TRUE(outside_target().empty());
}

TEST_P(ZipExtraction, PasswordIsUsedOnlyWhereNeeded) {
  // Plain entries open without the password, so any password works for them.
  ctx.request.settings.archivePassword = "anything";
  EXPECT_EQ(extract(make_zip({{"a.txt", "a"}})), StepResult::ok());
  EXPECT_EQ(read_all(target / "a.txt"), "a");

  // Leading and trailing white space is not part of the password.
  fs::remove_all(target);
  // Spaces, a tab and a newline around the fixture password must not stop the encrypted entries
  // from opening.
  ctx.request.settings.archivePassword = std::string(" \t") + kFixturePassword + " \n";
  EXPECT_EQ(extract(zip_fixture("mixed.zip")), StepResult::ok());
  EXPECT_EQ(tree(target),
            (std::map<std::string, std::string>{{"plain.txt", kFixtureSmall},
                                                {"secret/", ""},
                                                {"secret/aes.txt", "aes secret\n"},
                                                {"secret/zc.txt", "zipcrypto secret\n"},
                                                {"tail.txt", kFixtureSmall}}));
}

TEST_P(ZipExtraction, MissingOrWrongPasswordIsReportedBeforeAnythingIsWritten) {
  struct Case {
    const char* fixture;
    std::string password;
    std::string message;
  };
  // A blank password with encrypted entries gives the required message. A wrong AES password fails
  // before any entry is written, with the reader's own text after the prefix.
  const Case cases[] = {
      {"mixed.zip", "  ", "Archive password is required for encrypted entries."},
      {"deflate_aes.zip", "wrong",
       "Archive password is invalid or archive is unsupported: The password provided is "
       "incorrect"},
      {"zstd_aes.zip", "wrong",
       "Archive password is invalid or archive is unsupported: The password provided is "
       "incorrect"},
  };
  for (const Case& c : cases) {
    ctx.request.settings.archivePassword = c.password;
    EXPECT_EQ(extract(zip_fixture(c.fixture)), StepResult::failed(c.message)) << c.fixture;
    // No target folder and no events, so the check ran before anything was written.
    EXPECT_FALSE(fs::exists(target)) << c.fixture;
    EXPECT_TRUE(sink->events().empty());
  }
}

TEST_P(ZipExtraction, TraditionalEncryptionWrongPasswordPastTheCheckFailsWhileWriting) {
  fs::path archive = dir / "zipcrypto.zip";
  {
    int error = 0;
    // Builds an archive with one 150000-byte entry under traditional encryption.
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::string data = pattern_bytes(150000);
    zip_int64_t index =
        zip_file_add(za, "secret.bin", zip_source_buffer(za, data.data(), data.size(), 0), 0);
    ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                      kFixturePassword),
              0);
    ASSERT_EQ(zip_close(za), 0);
  }
  // A wrong password that gets past the one-byte check at open.
  auto file = zip::ArchiveFile::open(archive);
  auto reader = zip::ZipArchive::open(*file);
  std::optional<std::string> passing;
  // A wrong password passes traditional encryption's one-byte check about once in 256 tries, so
  // 20000 guesses are all but certain to find one.
  for (int i = 0; i < 20000 && !passing; ++i)
    if (reader->open_entry(0, "guess-" + std::to_string(i))) passing = "guess-" + std::to_string(i);
  ASSERT_TRUE(passing);

  ctx.request.settings.archivePassword = *passing;
  // The error shows only once decrypted data is checked, after the file was partly written. The
  // message has no prefix, unlike wrong passwords caught when entries are opened.
  EXPECT_EQ(extract(archive), StepResult::failed("The password provided is incorrect"));
  EXPECT_LT(read_all(target / "secret.bin").size(), 150000u);
}

TEST_P(ZipExtraction, CancelBeforeStartWritesNothing) {
  ctx.cancel_flag->store(true);
  EXPECT_EQ(extract(zip_fixture("deflate_plain.zip")), StepResult::cancelled());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(sink->events().empty());
}

TEST_P(ZipExtraction, CancelDuringAnEntryTakesEffectWhenItIsFinished) {
  // Five pieces, so five events; the hook cancels at the first.
  std::string big = pattern_bytes(5 * kChunk);
  auto archive = make_zip({{"big.bin", big},
                           {"later/second.bin", pattern_bytes(3 * kChunk, 2)},
                           {"later/third.txt", "third"},
                           {"fourth/", "", ZIP_CM_STORE}});
  sink->on_progress = [this](int) {
    // With workers, let them write the later entries first: those must be taken back.
    for (int i = 0; GetParam() > 1 && i < 5000 && !fs::exists(target / "later" / "third.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ctx.cancel_flag->store(true);
  };
  EXPECT_EQ(extract(archive), StepResult::cancelled());
  // Only the entry being written at the cancel is kept, and in full; the later folder is gone too.
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"big.bin", big}}));
  EXPECT_EQ(step_percents().size(), 5u);
}

TEST_P(ZipExtraction, CancelBetweenEntriesKeepsTheEntriesBefore) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 12; ++i)
    items.push_back({"m/f" + std::to_string(i) + ".bin", pattern_bytes(kChunk, i + 1)});
  // Cancel after the fourth entry's only chunk.
  sink->on_progress = [this](int n) {
    if (n == 4) ctx.cancel_flag->store(true);
  };
  EXPECT_EQ(extract(make_zip(items)), StepResult::cancelled());
  std::map<std::string, std::string> expected{{"m/", ""}};
  // The first four entries stay, together with their m/ folder, and no later one does.
  for (int i = 0; i < 4; ++i) expected[items[i].name] = items[i].data;
  EXPECT_EQ(tree(target), expected);
}

TEST_P(ZipExtraction, ReadFailureLeavesTheEntriesBeforeAndThePartialFile) {
  std::string first = pattern_bytes(100000, 1);
  std::string second = pattern_bytes(3 * kChunk + 10, 2);
  auto archive = make_zip({{"a/first.bin", first},
                           {"b/second.bin", second},
                           {"c/third.bin", pattern_bytes(kChunk, 3)},
                           {"c/fourth.txt", "x"}});
  // Wrong CRC for the second entry.
  std::string bytes = read_all(archive);
  // The second central directory record belongs to the second entry. Byte 16 of a central record
  // begins its CRC-32, which is corrupted here.
  std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  central = bytes.find(std::string("PK\x01\x02", 4), central + 4);
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0xFF);
  testing::put_bytes(archive, bytes);

  EXPECT_EQ(extract(archive), StepResult::failed("invalid Zip archive: CRC error"));
  auto files = tree(target);
  // The third entry's folder was never created, so extraction stopped at the second entry.
  EXPECT_EQ(files.count("c/"), 0u);
  EXPECT_EQ(files["a/first.bin"], first);
  // Every full chunk read before the check failed was written; the last one was not.
  EXPECT_EQ(files["b/second.bin"], second.substr(0, 3 * kChunk));
  EXPECT_EQ(files.size(), 4u);  // a/, a/first.bin, b/, b/second.bin
  // Two events for the first entry's pieces and three for the second entry's full pieces.
  EXPECT_EQ(step_percents().size(), 2u + 3u);
}

TEST_P(ZipExtraction, ArchivesThatCannotBeOpened) {
  std::string good = read_all(zip_fixture("deflate_plain.zip"));
  testing::put_bytes(dir / "truncated.zip", good.substr(0, good.size() - 30));
  std::string bad = good;
  // Breaks the first central record's signature; the reader reports this as a missing EOCD as
  // well.
  bad[testing::first_central_record(good)] = 'X';
  testing::put_bytes(dir / "bad_directory.zip", bad);
  EXPECT_EQ(
      extract(dir / "truncated.zip"),
      StepResult::failed("Failed to open zip archive: invalid Zip archive: Could not find EOCD"));
  EXPECT_EQ(
      extract(dir / "bad_directory.zip"),
      StepResult::failed("Failed to open zip archive: invalid Zip archive: Could not find EOCD"));
  // A missing file gives the system's error text, without the open prefix.
  EXPECT_EQ(extract(dir / "missing.zip"), StepResult::failed("No such file or directory"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_P(ZipExtraction, UnsupportedEntryFailsBeforeAnythingIsWritten) {
  std::string bytes = read_all(zip_fixture("deflate_plain.zip"));
  std::size_t central = testing::first_central_record(bytes);
  // Offset 8 in the local header and offset 10 in the central record hold the compression method;
  // both are set to one the reader rejects.
  bytes[8] = 14;
  bytes[central + 10] = 14;
  testing::put_bytes(dir / "lzma.zip", bytes);
  EXPECT_EQ(extract(dir / "lzma.zip"),
            StepResult::failed("unsupported Zip archive: Compression method not supported"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_P(ZipExtraction, FolderWhereAFileIsExpected) {
  // "./x" resolves to x, which the entry before it created as a folder.
  auto archive = make_zip({{"ok.txt", "ok"}, {"x/", "", ZIP_CM_STORE}, {"./x", "data"}});
  EXPECT_EQ(extract(archive), StepResult::failed("Is a directory"));
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"ok.txt", "ok"}, {"x/", ""}}));

  fs::remove_all(target);
  fs::create_directories(target / "a.txt");
  EXPECT_EQ(extract(make_zip({{"a.txt", "a"}}, "second.zip")),
            StepResult::failed("Is a directory"));

  // A file entry whose name comes to the target itself never replaces the folder with a file,
  // also when the target does not exist yet.
  for (std::string name : {"", ".", "a/.."}) {
    fs::remove_all(target);
    EXPECT_EQ(extract(make_zip({{name, "data", ZIP_CM_STORE}}, "third.zip")),
              StepResult::failed("Is a directory"))
        << name;
    // The target is created as a folder and stays empty.
    EXPECT_TRUE(fs::is_directory(target)) << name;
    EXPECT_TRUE(tree(target).empty()) << name;
    EXPECT_TRUE(outside_target().empty()) << name;
  }
}

TEST_P(ZipExtraction, FileWhereAFolderIsNeeded) {
  auto archive = make_zip({{"x", "file"}, {"x/y.txt", "y"}});
  // x is written as a file, so the folder that x/y.txt needs cannot be made.
  EXPECT_EQ(extract(archive), StepResult::failed("Not a directory"));
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"x", "file"}}));
}

TEST_P(ZipExtraction, TargetThatCannotBeCreated) {
  testing::put_bytes(dir / "blocker", "a file");
  target = dir / "blocker" / "extracted";
  EXPECT_EQ(extract(make_zip({{"a.txt", "a"}, {"b/c.txt", "c"}})),
            StepResult::failed("Not a directory"));
  // The blocking file keeps its contents after the failed extraction.
  EXPECT_EQ(read_all(dir / "blocker"), "a file");
}

TEST_P(ZipExtraction, ExistingFilesAreTruncatedAndLaterDuplicatesWin) {
  fs::create_directories(target);
  testing::put_bytes(target / "a.txt", std::string(1000, 'o'));
  testing::put_bytes(target / "keep.txt", "keep");
  // "./b.txt" resolves to b.txt, so the second b.txt overwrites the first.
  auto archive = make_zip({{"a.txt", "new"}, {"b.txt", "first"}, {"./b.txt", "second"}});
  EXPECT_EQ(extract(archive), StepResult::ok());
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{
                              {"a.txt", "new"}, {"b.txt", "second"}, {"keep.txt", "keep"}}));

  fs::remove_all(target);
  // The same archive on a fresh target gives the same winner, so the outcome does not depend on
  // files already present.
  EXPECT_EQ(extract(archive), StepResult::ok());
  EXPECT_EQ(read_all(target / "b.txt"), "second");
}

TEST(IsPasswordError, RecognisesTheReadersPasswordTexts) {
  // Matching ignores case and surrounding spaces. The incorrect-password text and an empty string
  // do not count as password errors.
  EXPECT_TRUE(is_password_error("unsupported Zip archive: Password required to decrypt file"));
  EXPECT_TRUE(is_password_error("entry is ENCRYPTED"));
  EXPECT_TRUE(is_password_error("  Unable To Decrypt this  "));
  EXPECT_FALSE(is_password_error("invalid Zip archive: Could not find EOCD"));
  EXPECT_FALSE(is_password_error("The password provided is incorrect"));
  EXPECT_FALSE(is_password_error(""));
}

}  // namespace
}  // namespace veltrane
