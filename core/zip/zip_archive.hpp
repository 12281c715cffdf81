// The zip archive reader: entries in the order of the archive's central directory, each opened
// without or with a password, their data decompressed (stored, deflate, bzip2, Zstandard),
// decrypted (traditional zip encryption, WinZip AES) and checked (size, CRC, AES
// authentication code). Built on libzip for the archive structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/zip/archive_file.hpp"
#include "core/zip/entry_path.hpp"

struct zip;

namespace veltrane::zip {

enum class Encryption : std::uint8_t { None, ZipCrypto, Aes, Unsupported };

// The facts of one entry, as its central-directory record states them.
struct EntryInfo {
  std::string name;        // UTF-8 (NULs kept): as stored when marked UTF-8, else from CP437
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;  // as stored, encryption headers included
  std::uint32_t crc = 0;
  std::uint16_t method = 0;  // compression method of the data, under any encryption
  Encryption encryption = Encryption::None;
  int aes_strength = 0;  // 1, 2 or 3 for AES-128, -192, -256

  bool is_folder() const { return is_folder_name(name); }
  bool is_encrypted() const { return encryption != Encryption::None; }
};

// The data of one open entry, read in order. It belongs to the handle that opened it and must
// not outlive it; one thread at a time.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  const EntryInfo& info() const;

  // Reads the next bytes of the uncompressed, decrypted data into `out`, filling it unless the
  // data ends first; 0 once it has ended. The last bytes are given only after the entry's size,
  // CRC and authentication code have been checked; a failed check is an error. Errors stick.
  tl::expected<std::size_t, std::string> read(std::uint8_t* out, std::size_t length);

  struct Impl;

 private:
  friend class ZipArchive;
  explicit EntryReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One handle on an archive. A handle and the entries it opens are used by one thread at a time;
// clone() gives further handles on the same open file for other threads.
class ZipArchive {
 public:
  // Reads the archive's central directory from the open file; errors are the reader's texts.
  static tl::expected<ZipArchive, std::string> open(std::shared_ptr<const ArchiveFile> file);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Another handle on the same archive and file, sharing the entry facts and derived AES keys.
  // Safe to call while other handles are in use.
  tl::expected<ZipArchive, std::string> clone() const;

  std::size_t size() const;
  // The facts of entry `index` (0-based, central-directory order); index must be < size().
  const EntryInfo& entry(std::size_t index) const;

  // Opens an entry without a password: an encrypted entry fails with "unsupported Zip archive:
  // Password required to decrypt file".
  tl::expected<EntryReader, std::string> open_entry(std::size_t index);
  // Opens an entry with a password (bytes); an entry that is not encrypted opens as without
  // one. A wrong password fails with "The password provided is incorrect", at open or, where the
  // password check at open is too weak to tell, while reading.
  tl::expected<EntryReader, std::string> open_entry(std::size_t index, std::string_view password);

  struct Shared;

 private:
  ZipArchive(std::shared_ptr<Shared> shared, ::zip* handle);
  tl::expected<EntryReader, std::string> open_entry_with(std::size_t index,
                                                         const std::string* password);
  std::shared_ptr<Shared> shared_;
  ::zip* handle_ = nullptr;
};

}  // namespace veltrane::zip
