/*
 * Tests ZipArchive against fixture archives and byte-patched copies of them. It covers entry
 * listing, reading with every supported method and encryption, and the exact error texts for wrong
 * passwords, damaged data, bad sizes and files that are not archives. It also checks name decoding
 * and concurrent reading through cloned handles. The helpers open an archive through ArchiveFile
 * then ZipArchive, read a whole entry in chunks while counting what was handed out, and write a
 * patched fixture into a temporary folder. Several tests use that count to show the final chunk is
 * held back until its integrity check passes.
 */
#include "core/zip/zip_archive.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "core/zip/zip_errors.hpp"
#include "support/temp_dir.hpp"
#include "support/test_zip_files.hpp"

namespace veltrane::zip {
namespace {

using testing::file_bytes;
using testing::fixture_data;
using testing::kFixturePassword;
using testing::kFixtureSmall;
using testing::put_bytes;
using testing::TempDir;
using testing::zip_fixture;

// Throws on either failure, so a test using it stops with the error text instead of working on an
// empty archive.
ZipArchive open_archive(const std::filesystem::path& path) {
  auto file = ArchiveFile::open(path);
  if (!file) throw std::runtime_error(file.error());
  auto archive = ZipArchive::open(*file);
  if (!archive) throw std::runtime_error(archive.error());
  return std::move(*archive);
}

// Reads a whole entry through a 64 KiB buffer; the error of the first failing open or read.
// `delivered` counts the bytes handed out before an error.
tl::expected<std::string, std::string> read_entry(ZipArchive& archive, std::size_t index,
                                                  std::optional<std::string> password = {},
                                                  std::size_t* delivered = nullptr) {
  // Without a password, the entry is opened through the one-argument overload, which is how the
  // missing-password error is reached.
  auto reader = password ? archive.open_entry(index, *password) : archive.open_entry(index);
  if (!reader) return tl::unexpected(reader.error());
  std::string out;
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    auto n = reader->read(buffer.data(), buffer.size());
    // Stored before the result is checked, so on an error it holds exactly the bytes appended by
    // earlier successful reads.
    if (delivered != nullptr) *delivered = out.size();
    if (!n) return tl::unexpected(n.error());
    // A read of zero bytes marks the end of the entry.
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// A fixture with some bytes changed, written to a temporary folder.
std::filesystem::path patched(const TempDir& dir, const std::string& fixture,
                              const std::function<void(std::string&)>& patch) {
  std::string bytes = file_bytes(zip_fixture(fixture));
  // The patch sees the whole file as bytes and may change any offset. The result is saved as
  // patched_<fixture>, so a later call with the same fixture overwrites it.
  patch(bytes);
  std::filesystem::path path = dir / ("patched_" + fixture);
  put_bytes(path, bytes);
  return path;
}

// One fixture per compression method and encryption; method is the ZIP method number expected on
// entry 0.
struct MethodCase {
  const char* fixture;
  std::uint16_t method;
  Encryption encryption;
};

class ZipArchiveMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ZipArchiveMethods, ReadsEveryEntryWithTheRightPasswordOnly) {
  const MethodCase& c = GetParam();
  ZipArchive archive = open_archive(zip_fixture(c.fixture));
  // Every fixture holds the same three entries in this order, and data.bin at 71780 bytes needs
  // two 64 KiB reads.
  ASSERT_EQ(archive.size(), 3u);
  EXPECT_EQ(archive.entry(0).name, "data.bin");
  EXPECT_EQ(archive.entry(1).name, "small.txt");
  EXPECT_EQ(archive.entry(2).name, "empty.txt");
  EXPECT_EQ(archive.entry(0).method, c.method);
  EXPECT_EQ(archive.entry(0).encryption, c.encryption);
  EXPECT_EQ(archive.entry(0).size, 71780u);
  EXPECT_FALSE(archive.entry(0).is_folder());

  const std::string expected[] = {fixture_data(), kFixtureSmall, ""};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read_entry(archive, i, kFixturePassword), expected[i]) << i;
    // Unencrypted entries read the same with or without a password.
    if (c.encryption == Encryption::None) {
      EXPECT_EQ(read_entry(archive, i), expected[i]) << i;
    } else {
      EXPECT_EQ(read_entry(archive, i),
                tl::unexpected(std::string("unsupported Zip archive: Password required to "
                                           "decrypt file")));
      // A wrong password fails at open or, past the one-byte check of the traditional
      // encryption, while reading; never with data.
      EXPECT_EQ(read_entry(archive, i, "not the password"),
                tl::unexpected(std::string(kWrongPassword)))
          << i;
    }
  }
}

// Methods 0, 8, 12 and 93 are the ZIP numbers for stored, deflate, bzip2 and Zstandard data. Each
// is crossed with no encryption, the traditional scheme and AES.
INSTANTIATE_TEST_SUITE_P(
    AllMethods, ZipArchiveMethods,
    ::testing::Values(MethodCase{"store_plain.zip", 0, Encryption::None},
                      MethodCase{"store_zipcrypto.zip", 0, Encryption::ZipCrypto},
                      MethodCase{"store_aes.zip", 0, Encryption::Aes},
                      MethodCase{"deflate_plain.zip", 8, Encryption::None},
                      MethodCase{"deflate_zipcrypto.zip", 8, Encryption::ZipCrypto},
                      MethodCase{"deflate_aes.zip", 8, Encryption::Aes},
                      MethodCase{"bzip2_plain.zip", 12, Encryption::None},
                      MethodCase{"bzip2_zipcrypto.zip", 12, Encryption::ZipCrypto},
                      MethodCase{"bzip2_aes.zip", 12, Encryption::Aes},
                      MethodCase{"zstd_plain.zip", 93, Encryption::None},
                      MethodCase{"zstd_zipcrypto.zip", 93, Encryption::ZipCrypto},
                      MethodCase{"zstd_aes.zip", 93, Encryption::Aes}),
    [](const auto& info) {
      // Names each instance after its fixture without the extension, for example store_plain.
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

// The 7-Zip archives keep data.bin under docs/ and can hold folder entries, so contents are looked
// up by name rather than by index.
TEST(ZipArchive, ReadsArchivesMadeBySevenZip) {
  for (const char* fixture : {"7z_aes128.zip", "7z_zipcrypto.zip"}) {
    ZipArchive archive = open_archive(zip_fixture(fixture));
    std::map<std::string, std::string> contents;
    for (std::size_t i = 0; i < archive.size(); ++i) {
      auto data = read_entry(archive, i, kFixturePassword);
      ASSERT_TRUE(data) << fixture << " " << archive.entry(i).name << ": " << data.error();
      contents[archive.entry(i).name] = *data;
    }
    EXPECT_EQ(contents["docs/data.bin"], fixture_data()) << fixture;
    EXPECT_EQ(contents["small.txt"], kFixtureSmall) << fixture;
  }
  ZipArchive aes = open_archive(zip_fixture("7z_aes128.zip"));
  // aes_strength 1 is the AES strength code for 128-bit keys; folder entries are skipped.
  for (std::size_t i = 0; i < aes.size(); ++i)
    if (!aes.entry(i).is_folder()) {
      EXPECT_EQ(aes.entry(i).aes_strength, 1);
    }
}

// With the traditional encryption about one wrong password in 256 passes the check at open;
// the read then fails, and that failure must still say the password is wrong.
TEST(ZipArchive, TraditionalEncryptionWrongPasswordPastTheCheckIsReportedAsWrongPassword) {
  for (const char* fixture :
       {"store_zipcrypto.zip", "deflate_zipcrypto.zip", "zstd_zipcrypto.zip"}) {
    ZipArchive archive = open_archive(zip_fixture(fixture));
    std::optional<std::string> passing;
    // Tries numbered guesses until one passes the check at open; the bound of 20000 makes running
    // out practically impossible.
    for (int i = 0; i < 20000 && !passing; ++i) {
      std::string guess = "guess-" + std::to_string(i);
      if (archive.open_entry(0, guess)) passing = guess;
    }
    ASSERT_TRUE(passing) << fixture;
    std::size_t delivered = 0;
    EXPECT_EQ(read_entry(archive, 0, *passing, &delivered),
              tl::unexpected(std::string(kWrongPassword)))
        << fixture;
    // Fewer bytes than the entry's size were handed out, so the wrong data never came out in full.
    EXPECT_LT(delivered, archive.entry(0).size);
  }
}

TEST(ZipArchive, AesEntryWhoseAuthenticationCodeDoesNotMatchIsAnError) {
  TempDir dir;
  struct Case {
    const char* fixture;
    bool flip_code;  // else flip a byte of the encrypted data
  };
  for (const Case& c :
       {Case{"store_aes.zip", false}, Case{"store_aes.zip", true}, Case{"deflate_aes.zip", true},
        Case{"bzip2_aes.zip", true}, Case{"zstd_aes.zip", true}}) {
    // Flips the low bit of one byte. It is either 3 bytes before the end of the compressed data,
    // inside the trailing authentication code, or 70000 bytes into the encrypted data past its
    // first 18 bytes.
    auto path = patched(dir, c.fixture, [&](std::string& bytes) {
      std::size_t data = testing::first_data_offset(bytes);
      // Offset 18 of the local header holds the compressed size, read little-endian.
      std::size_t length = testing::le32(bytes, 18);  // compressed size, AES overhead included
      std::size_t at = c.flip_code ? data + length - 3 : data + 18 + 70000;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    });
    ZipArchive archive = open_archive(path);
    std::size_t delivered = 0;
    EXPECT_EQ(read_entry(archive, 0, kFixturePassword, &delivered),
              tl::unexpected(invalid_archive("Authentication code mismatch")))
        << c.fixture << (c.flip_code ? " code" : " data");
    // The last chunk is held back until the code has been checked.
    EXPECT_LT(delivered, 71780u);
    // A failed entry leaves the archive usable for the next one.
    EXPECT_EQ(read_entry(archive, 1, kFixturePassword), kFixtureSmall);
  }
}

TEST(ZipArchive, WrongCrcIsAnErrorAndTheLastChunkIsHeldBack) {
  TempDir dir;
  struct Case {
    const char* fixture;
    std::string error;
  };
  // A CRC mismatch is reported as damage for plain entries, but as a wrong password for
  // traditionally encrypted ones.
  for (const Case& c : {Case{"store_plain.zip", invalid_archive("CRC error")},
                        Case{"deflate_plain.zip", invalid_archive("CRC error")},
                        Case{"bzip2_plain.zip", invalid_archive("CRC error")},
                        Case{"zstd_plain.zip", invalid_archive("CRC error")},
                        Case{"store_zipcrypto.zip", kWrongPassword},
                        Case{"deflate_zipcrypto.zip", kWrongPassword}}) {
    auto path = patched(dir, c.fixture, [](std::string& bytes) {
      // The low byte only: the traditional encryption checks the high byte at open.
      std::size_t central = testing::first_central_record(bytes);
      // Offset 14 of the first local header and offset 16 of the central record hold the CRC-32
      // little-endian, so these are its low byte. Both records get the same change so they still
      // agree.
      bytes[14] = static_cast<char>(bytes[14] ^ 0x5A);
      bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5A);
    });
    ZipArchive archive = open_archive(path);
    std::size_t delivered = 0;
    EXPECT_EQ(read_entry(archive, 0, kFixturePassword, &delivered), tl::unexpected(c.error))
        << c.fixture;
    EXPECT_LT(delivered, 71780u) << c.fixture;
  }
}

TEST(ZipArchive, DataThatDoesNotMatchTheStatedSizeIsAnError) {
  TempDir dir;
  for (const char* fixture : {"store_plain.zip", "deflate_plain.zip", "zstd_plain.zip"}) {
    for (int delta : {-1, +1}) {
      auto path = patched(dir, fixture, [&](std::string& bytes) {
        std::size_t central = testing::first_central_record(bytes);
        // Offset 24 of a central record is the uncompressed size. Lowering it by one makes the
        // real data one byte too long, and raising it makes the data one byte short.
        testing::set_le32(bytes, central + 24, testing::le32(bytes, central + 24) + delta);
      });
      ZipArchive archive = open_archive(path);
      auto data = read_entry(archive, 0);
      ASSERT_FALSE(data) << fixture << " " << delta;
      std::string expected =
          invalid_archive(delta < 0 ? "Entry data is longer than its stated size"
                                    : "Entry data is shorter than its stated size");
      // libzip itself notices a stored entry that ends early.
      if (delta > 0 && std::string(fixture) == "store_plain.zip")
        expected = invalid_archive("Zip archive inconsistent");
      EXPECT_EQ(data.error(), expected) << fixture << " " << delta;
    }
  }
}

TEST(ZipArchive, UnsupportedCompressionMethodFailsAtOpen) {
  TempDir dir;
  auto path = patched(dir, "deflate_plain.zip", [](std::string& bytes) {
    std::size_t central = testing::first_central_record(bytes);
    // Offset 8 of the local header and offset 10 of the central record hold the method; both are
    // changed so the two records agree.
    bytes[8] = 14;  // LZMA
    bytes[central + 10] = 14;
  });
  ZipArchive archive = open_archive(path);
  // The unsupported method fails at open_entry rather than at archive open, and the other entries
  // stay readable.
  EXPECT_EQ(archive.open_entry(0).error(), unsupported_archive("Compression method not supported"));
  EXPECT_EQ(read_entry(archive, 1), kFixtureSmall);
}

TEST(ZipArchive, EmptyCompressedEntryWithoutCompressedBytesReadsAsEmpty) {
  TempDir dir;
  auto path = patched(dir, "store_plain.zip", [](std::string& bytes) {
    std::string name = "empty.txt";
    // Each occurrence of the name follows a header whose fixed part is 46 bytes for a central
    // record and 30 for a local one, so the method field lies 10 or 8 bytes into it.
    for (std::size_t at = bytes.find(name); at != std::string::npos;
         at = bytes.find(name, at + 1)) {
      bool central = bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
      bytes[at - (central ? 46 : 30) + (central ? 10 : 8)] = 8;  // deflate
    }
  });
  ZipArchive archive = open_archive(path);
  EXPECT_EQ(archive.entry(2).method, 8);
  // Deflate with zero compressed bytes must read as empty rather than as a cut-off stream.
  EXPECT_EQ(read_entry(archive, 2), "");
}

TEST(ZipArchive, DecodesCp437AndUtf8Names) {
  using namespace std::string_literals;
  struct Case {
    const char* fixture;
    std::vector<std::string> names;
  } cases[] = {
      // CP437 unless the entry is marked UTF-8, also for bytes that read as UTF-8 ("été.txt");
      // a Unicode Path field that belongs to the stored name gives the name in UTF-8.
      {"names.zip",
       {"caf\xC3\xA9.txt", "na\xC3\xAFve-\xC3\xBC.txt",
        "\xE2\x94\x9C\xE2\x8C\x90t\xE2\x94\x9C\xE2\x8C\x90.txt", "na\xC3\xAFve 2.txt"}},
      // A NUL stays a NUL (libzip alone gives a space), in ASCII, CP437 and UTF-8 names alike.
      {"nul_names.zip", {"a b.txt", "..\0/evil.txt"s, "caf\xC3\xA9\0.txt"s, "\xC3\xA9\0.txt"s}},
      // Names with a space in an archive that ends with a ZIP64 end record.
      {"huge_sizes.zip", {"small.txt", "bomb data.bin"}},
  };
  for (const Case& c : cases) {
    ZipArchive archive = open_archive(zip_fixture(c.fixture));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < archive.size(); ++i) names.push_back(archive.entry(i).name);
    EXPECT_EQ(names, c.names) << c.fixture;
  }
  // Reading entries 0 and 3 shows each decoded name is paired with its own data.
  ZipArchive archive = open_archive(zip_fixture("names.zip"));
  EXPECT_EQ(read_entry(archive, 0), "cp437\n");
  EXPECT_EQ(read_entry(archive, 3), "unicode path\n");
}

// The stored names come from the central directory that libzip read, also when an end record
// that libzip passes over comes first in the file's tail.
TEST(ZipArchive, StoredNamesComeFromTheCentralDirectoryLibzipRead) {
  TempDir dir;
  std::string bytes = file_bytes(zip_fixture("nul_names.zip"));
  // The last end-of-central-directory signature in the file.
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  // A second end record follows the first, whose total entry count no longer matches its
  // count on this disk: libzip takes the second.
  bytes += bytes.substr(end);
  // Offset 10 of the end record is the total entry count; setting its low byte to 1 makes it
  // disagree with the count for this disk in the first record.
  bytes[end + 10] = 1;
  put_bytes(dir / "two_ends.zip", bytes);
  ZipArchive archive = open_archive(dir / "two_ends.zip");
  ASSERT_EQ(archive.size(), 4u);
  // Four entries, with the NUL kept in entry 1, match the directory of the unmodified file.
  EXPECT_EQ(archive.entry(1).name, std::string("..\0/evil.txt", 12));
}

TEST(ZipArchive, FilesThatAreNotArchivesFailWithTheReadersTexts) {
  TempDir dir;
  std::string good = file_bytes(zip_fixture("deflate_plain.zip"));
  put_bytes(dir / "empty.zip", "");
  put_bytes(dir / "text.zip", "this is not a zip archive\n");
  put_bytes(dir / "truncated.zip", good.substr(0, good.size() / 2));
  std::string bad_directory = good;
  // Byte 2 of the central record lies inside its signature, so the directory can no longer be
  // recognised.
  bad_directory[testing::first_central_record(good) + 2] = 0x09;
  put_bytes(dir / "bad_directory.zip", bad_directory);

  for (const char* name : {"empty.zip", "text.zip", "truncated.zip", "bad_directory.zip"}) {
    auto file = ArchiveFile::open(dir / name);
    ASSERT_TRUE(file) << name;
    auto archive = ZipArchive::open(*file);
    ASSERT_FALSE(archive) << name;
    // All four files give the same missing-end-record error, the truncated and damaged copies
    // included.
    EXPECT_EQ(archive.error(), invalid_archive(kNoEndOfCentralDirectory)) << name;
  }
  // A failure to open the file itself gives the system's error text alone, without a prefix.
  EXPECT_EQ(ArchiveFile::open(dir / "missing.zip").error(), "No such file or directory");
  EXPECT_EQ(ArchiveFile::open(dir.path()).error(), "Is a directory");
}

TEST(ZipErrors, LibzipErrorsTakeTheReadersForms) {
  // ZIP_ER_READ appends the system message for the given errno to its prefix; the other codes map
  // to fixed texts.
  EXPECT_EQ(libzip_error_text(ZIP_ER_READ, EIO), "i/o error: Input/output error");
  EXPECT_EQ(libzip_error_text(ZIP_ER_NOPASSWD, 0),
            "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(libzip_error_text(ZIP_ER_WRONGPASSWD, 0), "The password provided is incorrect");
  EXPECT_EQ(libzip_error_text(ZIP_ER_NOZIP, 0), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(libzip_error_text(ZIP_ER_INVAL, 0), "specified file not found in archive");
  EXPECT_EQ(libzip_error_text(ZIP_ER_MULTIDISK, 0),
            "unsupported Zip archive: Multi-disk zip archives not supported");
}

TEST(ZipArchive, EntryIndexOutOfRange) {
  ZipArchive archive = open_archive(zip_fixture("deflate_plain.zip"));
  // deflate_plain.zip holds three entries, so index 3 is one past the end, and both overloads
  // check it.
  EXPECT_EQ(archive.open_entry(3).error(), kEntryNotFound);
  EXPECT_EQ(archive.open_entry(3, "pw").error(), kEntryNotFound);
}

TEST(ZipArchive, ClonedHandlesReadTheSameFileOnSeveralThreads) {
  // Each thread clones the shared archive, reads only through its clone and writes into its own
  // vector, so the vectors need no locking.
  ZipArchive archive = open_archive(zip_fixture("mixed.zip"));
  std::vector<std::vector<std::string>> seen(4);
  {
    // The jthreads join when this block ends, so every vector is complete before the checks.
    std::vector<std::jthread> threads;
    for (auto& out : seen)
      threads.emplace_back([&archive, &out] {
        auto handle = archive.clone();
        if (!handle) return;
        for (int round = 0; round < 20; ++round)
          for (std::size_t i = 0; i < handle->size(); ++i)
            out.push_back(read_entry(*handle, i, kFixturePassword).value_or("<error>"));
      });
  }
  for (const auto& out : seen) {
    // 20 rounds of four entries give 80 items; a failed clone leaves the vector empty and fails
    // here.
    ASSERT_EQ(out.size(), 80u);
    EXPECT_EQ(out[0], kFixtureSmall);
    EXPECT_EQ(out[1], "aes secret\n");
    EXPECT_EQ(out[2], "zipcrypto secret\n");
    EXPECT_EQ(out[3], kFixtureSmall);
  }
}

}  // namespace
}  // namespace veltrane::zip
