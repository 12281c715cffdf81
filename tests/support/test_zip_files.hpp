// Zip files for tests: plain archives written with libzip, the committed fixtures (every method
// and encryption, made by tests/fixtures/zip/generate_fixtures.py) and byte patches of them.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace veltrane::testing {

inline const char* kFixturePassword = "s3cret pass";

// What the fixtures hold: "data.bin" (71,780 bytes, two 64 KiB chunks when extracted), "small.txt"
// and an empty "empty.txt".
inline std::string fixture_data() {
  std::string data(71780, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((static_cast<std::uint64_t>(i) * 2654435761u >> 13) & 0xFF);
  return data;
}
inline const std::string kFixtureSmall = "hello world\n";

inline std::filesystem::path zip_fixture(const std::string& name) {
  return std::filesystem::path(VELTRANE_FIXTURES_DIR) / "zip" / name;
}

struct ZipItem {
  std::string name;
  std::string data;
  std::int32_t method = ZIP_CM_DEFLATE;  // ZIP_CM_STORE, ZIP_CM_DEFLATE or ZIP_CM_BZIP2
};

// Encryption for every entry written by write_zip: none, or WinZip AES-256 with a password.
struct ZipEncryption {
  std::string password;  // empty: entries are not encrypted
};

// Writes a plain archive whose entries come in the given order, names exactly as given.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items,
                      const ZipEncryption& encryption = {}) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const ZipItem& item : items) {
    zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
    zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), item.method, 0) != 0 ||
        (!encryption.password.empty() &&
         zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                 encryption.password.c_str()) != 0)) {
      if (index < 0) zip_source_free(source);  // once added, the archive owns the source
      zip_discard(archive);
      throw std::runtime_error("cannot add " + item.name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The bytes of an archive that write_zip makes from the items, for a server to send.
inline std::string zip_bytes(const std::vector<ZipItem>& items,
                             const ZipEncryption& encryption = {}) {
  TempDir dir;
  write_zip(dir / "archive.zip", items, encryption);
  return read_all(dir / "archive.zip");
}

// Deterministic bytes that compress well but are not all alike.
inline std::string pattern_bytes(std::size_t size, unsigned seed = 1) {
  std::string data(size, '\0');
  std::uint32_t x = seed * 2654435761u;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 64 == 0) x = x * 1664525u + 1013904223u;
    data[i] = static_cast<char>('a' + ((x >> ((i % 4) * 8)) + i / 64) % 26);
  }
  return data;
}

inline std::string file_bytes(const std::filesystem::path& path) { return read_all(path); }

inline void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

inline std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline void set_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}

// Where the first entry's data starts in an archive whose first entry is at offset 0.
inline std::size_t first_data_offset(const std::string& bytes) {
  return 30 + le16(bytes, 26) + le16(bytes, 28);
}

// Offset of the first central-directory record.
inline std::size_t first_central_record(const std::string& bytes) {
  return bytes.find(std::string("PK\x01\x02", 4));
}

}  // namespace veltrane::testing
