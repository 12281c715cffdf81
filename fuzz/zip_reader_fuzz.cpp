// The zip reader on any bytes: opening, listing and reading every entry, without and with the
// password, never crashes, and an entry read to its end gave exactly its stated size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/zip/archive_file.hpp"
#include "core/zip/zip_archive.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;
namespace vzip = veltrane::zip;  // "zip" alone is also libzip's archive type

namespace {

// The password of the seed archives, so that their encrypted entries decrypt.
constexpr const char* kPassword = "s3cret pass";
// Reading stops here: a few bytes can state (and decompress to) gigabytes.
constexpr std::uint64_t kMaxReadPerEntry = 1u << 20;
constexpr std::size_t kMaxEntries = 64;

std::filesystem::path archive_path() {
  static const std::filesystem::path path =
      fuzzing::make_temp_folder(fuzzing::private_root(), "zip-reader") / "input.zip";
  return path;
}

// Reads an entry in uneven chunks; checks the size promise when the data ends without an error.
void read_entry(vzip::EntryReader& reader) {
  static std::vector<std::uint8_t> buffer(70000);
  const std::size_t chunks[] = {1, 4096, 65536, 7, 70000};
  std::uint64_t total = 0;
  for (std::size_t turn = 0; total <= kMaxReadPerEntry; ++turn) {
    auto n = reader.read(buffer.data(), chunks[turn % 5]);
    if (!n) {
      fuzzing::check(!n.error().empty(), "a read error without a text");
      auto again = reader.read(buffer.data(), 16);
      fuzzing::check(!again, "a read error did not stick");
      return;
    }
    if (*n == 0) {
      fuzzing::check(total == reader.info().size, "an entry ended before or after its size");
      return;
    }
    fuzzing::check(*n <= chunks[turn % 5], "a read gave more than asked for");
    total += *n;
  }
}

void read_all(vzip::ZipArchive& archive) {
  const std::size_t count = archive.size() < kMaxEntries ? archive.size() : kMaxEntries;
  for (std::size_t i = 0; i < count; ++i) {
    const vzip::EntryInfo& info = archive.entry(i);
    (void)info.is_folder();
    if (auto plain = archive.open_entry(i)) {
      fuzzing::check(!plain->info().is_encrypted(), "an encrypted entry opened without password");
      read_entry(*plain);
    } else {
      fuzzing::check(!plain.error().empty(), "an open error without a text");
    }
    if (auto locked = archive.open_entry(i, kPassword)) read_entry(*locked);
  }
  auto missing = archive.open_entry(archive.size());
  fuzzing::check(!missing, "an entry past the end opened");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::private_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(archive_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fuzzing::fail("cannot write the input file");
  }
  auto file = vzip::ArchiveFile::open(archive_path());
  if (!file) fuzzing::fail("cannot open the input file: " + file.error());
  auto archive = vzip::ZipArchive::open(*file);
  if (!archive) {
    fuzzing::check(!archive.error().empty(), "an archive error without a text");
    return 0;
  }
  read_all(*archive);
  // A second handle on the same file reads the same way.
  if (auto clone = archive->clone()) {
    fuzzing::check(clone->size() == archive->size(), "a clone lists another number of entries");
    read_all(*clone);
  }
  return 0;
}
