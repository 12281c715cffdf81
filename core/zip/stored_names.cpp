/*
 * Scans the archive's tail for end records and follows each one to its central directory, going
 * through the ZIP64 end record when a locator sits just before it. It then parses the records'
 * names and Unicode-path markers until the caller's matcher accepts a list. Offsets and lengths
 * are checked against the file and the end record, and a candidate that fails is skipped.
 */
#include "core/zip/stored_names.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace veltrane::zip::detail {
namespace {

constexpr std::size_t kEndRecordLength = 22;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kRecordHeaderLength = 46;
// The end record, its longest comment and the ZIP64 locator before it.
constexpr std::uint64_t kTailLength = kEndRecordLength + 65535 + kZip64LocatorLength;
constexpr std::uint16_t kUnicodePathField = 0x7075;

constexpr std::string_view kEndSignature("PK\x05\x06", 4);
constexpr std::string_view kZip64LocatorSignature("PK\x06\x07", 4);
constexpr std::string_view kZip64EndSignature("PK\x06\x06", 4);
constexpr std::string_view kRecordSignature("PK\x01\x02", 4);

// Reads `width` bytes at `at` as a little-endian number, taking the most significant byte first in
// the loop.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int k = width - 1; k >= 0; --k)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
  return value;
}

std::optional<std::string> read_exactly(const ArchiveFile& file, std::uint64_t offset,
                                        std::uint64_t length) {
  // The range must lie inside the file size seen at open; it is written this way so offset plus
  // length cannot overflow.
  if (offset > file.size() || length > file.size() - offset) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  auto got = file.read_at(offset, bytes.data(), bytes.size());
  if (!got || *got != bytes.size()) return std::nullopt;
  return bytes;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// Where the end record at `at` in `tail` (which starts at file offset `tail_offset`) puts the
// central directory.
std::optional<Directory> directory_of(const ArchiveFile& file, std::string_view tail,
                                      std::uint64_t tail_offset, std::size_t at) {
  Directory dir;
  // A ZIP64 locator 20 bytes before the end record takes precedence: its offset field leads to the
  // ZIP64 end record, whose 8-byte fields replace the 16- and 32-bit ones.
  if (at >= kZip64LocatorLength &&
      tail.substr(at - kZip64LocatorLength, 4) == kZip64LocatorSignature) {
    auto end =
        read_exactly(file, little_endian(tail, at - kZip64LocatorLength + 8, 8), kZip64EndLength);
    if (!end || std::string_view(*end).substr(0, 4) != kZip64EndSignature) return std::nullopt;
    dir = {little_endian(*end, 48, 8), little_endian(*end, 40, 8), little_endian(*end, 32, 8)};
  } else {
    dir = {little_endian(tail, at + 16, 4), little_endian(tail, at + 12, 4),
           little_endian(tail, at + 10, 2)};
  }
  // The directory lies before its end record and holds at least a header per record.
  std::uint64_t end_record = tail_offset + at;
  // For example, an end record at 5000 with directory offset 4000 allows a size of up to 1000, and
  // then at most 21 records of 46 bytes.
  if (dir.offset > end_record || dir.size > end_record - dir.offset ||
      dir.count > dir.size / kRecordHeaderLength)
    return std::nullopt;
  return dir;
}

std::optional<std::vector<StoredName>> parse_records(std::string_view bytes, std::uint64_t count) {
  std::vector<StoredName> names;
  names.reserve(static_cast<std::size_t>(count));
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each record needs its fixed header, and its name, extra field and comment must fit in what
    // remains.
    if (bytes.size() - pos < kRecordHeaderLength) return std::nullopt;
    if (bytes.substr(pos, 4) != kRecordSignature) return std::nullopt;
    auto name_length = static_cast<std::size_t>(little_endian(bytes, pos + 28, 2));
    auto extra_length = static_cast<std::size_t>(little_endian(bytes, pos + 30, 2));
    auto comment_length = static_cast<std::size_t>(little_endian(bytes, pos + 32, 2));
    std::size_t name_at = pos + kRecordHeaderLength;
    std::size_t next = name_at + name_length + extra_length + comment_length;
    if (next > bytes.size()) return std::nullopt;
    StoredName name{std::string(bytes.substr(name_at, name_length))};
    std::string_view extra = bytes.substr(name_at + name_length, extra_length);
    // Extra fields are a 2-byte id and a 2-byte length followed by the data; the walk stops when
    // fewer than 4 bytes remain.
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + little_endian(extra, at + 2, 2))
      if (little_endian(extra, at, 2) == kUnicodePathField) name.unicode_path = true;
    names.push_back(std::move(name));
    pos = next;
  }
  return names;
}

}  // namespace

std::optional<std::vector<StoredName>> read_stored_names(
    const ArchiveFile& file, const std::function<bool(const std::vector<StoredName>&)>& matches) {
  std::uint64_t tail_length = std::min(file.size(), kTailLength);
  std::uint64_t tail_offset = file.size() - tail_length;
  auto tail = read_exactly(file, tail_offset, tail_length);
  if (!tail) return std::nullopt;
  // In a full-length tail no end record can start before byte 20; those bytes only serve as a
  // possible ZIP64 locator. A shorter tail is the whole file and is searched from 0.
  std::size_t from = tail_length >= kTailLength ? kZip64LocatorLength : 0;
  for (std::size_t at = tail->find(kEndSignature, from);
       at != std::string::npos && at + kEndRecordLength <= tail->size();
       at = tail->find(kEndSignature, at + 1)) {
    auto dir = directory_of(file, *tail, tail_offset, at);
    if (!dir) continue;
    auto bytes = read_exactly(file, dir->offset, dir->size);
    if (!bytes) continue;
    auto names = parse_records(*bytes, dir->count);
    // A directory that parses but is rejected by `matches` lets the search go on to the next
    // candidate end record.
    if (names && matches(*names)) return names;
  }
  return std::nullopt;
}

std::string as_libzip_reads(const std::string& stored) {
  std::string out = stored;
  for (char& c : out)
    if (c == '\0') c = ' ';
  return out;
}

std::string with_stored_nuls(const std::string& decoded, const std::string& stored) {
  // Equal lengths mean libzip's text is the stored bytes with NULs shown as spaces, so the NULs go
  // back at the same offsets.
  if (decoded.size() == stored.size()) {
    std::string out = decoded;
    for (std::size_t k = 0; k < stored.size(); ++k)
      if (stored[k] == '\0') out[k] = '\0';
    return out;
  }
  // One character per stored byte: walk the UTF-8 sequences of `decoded` along the bytes.
  std::string out;
  std::size_t at = 0;
  for (char byte : stored) {
    // Each stored byte takes one lead byte and its continuation bytes from `decoded`. For a NUL
    // byte, that character (the space libzip read) is replaced by NUL.
    std::size_t length = at < decoded.size() ? 1 : 0;
    while (at + length < decoded.size() &&
           (static_cast<unsigned char>(decoded[at + length]) & 0xC0) == 0x80)
      ++length;
    if (byte == '\0')
      out += '\0';
    else
      out.append(decoded, at, length);
    at += length;
  }
  return out;
}

}  // namespace veltrane::zip::detail
