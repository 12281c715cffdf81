/*
 * Opens zip archives with libzip through a custom source that reads the shared ArchiveFile with
 * positioned reads and an 8 KiB read-ahead block, then builds the entry list once: each index is
 * stated, its name decoded, its encryption classified, and NUL bytes that libzip turned into
 * spaces are put back. open makes the first libzip handle and the Shared state holding the file
 * and entries; clone makes another handle over the same Shared after checking the entry count
 * agrees. Each ZipArchive owns its handle and discards it on destruction or move-assignment, a
 * moved-from object holding nullptr. Both open_entry forms go through open_entry_with, where a
 * null password pointer means no password.
 */
#include "core/zip/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/text/unicode.hpp"
#include "core/zip/entry_reader_impl.hpp"
#include "core/zip/stored_names.hpp"
#include "core/zip/winzip_aes.hpp"
#include "core/zip/zip_errors.hpp"

namespace veltrane::zip {

namespace {

// Small reads (libzip reads the central directory and local headers field by field) are served
// from a block read ahead; large ones go straight to the file.
constexpr std::size_t kReadAhead = 8 * 1024;

// A libzip source over the shared file. Each handle has its own source and read position;
// the reads are positioned, so handles on other threads are not disturbed.
struct SourceState {
  // The error is set up here and finalized in the destructor; the state itself is deleted by the
  // ZIP_SOURCE_FREE command.
  explicit SourceState(std::shared_ptr<const ArchiveFile> f) : file(std::move(f)) {
    zip_error_init(&error);
  }
  ~SourceState() { zip_error_fini(&error); }

  // Clamps the request to the file's end, copies whatever lies in the cached block, reads 8 KiB or
  // more straight into the caller's buffer, and otherwise refills the block at the current
  // position: at offset 100 with length 30 the block is filled from 100 onward and 30 bytes
  // copied, and a following read at 130 comes from the block.
  zip_int64_t read(void* data, std::uint64_t length) {
    // 0 at or past the end is end-of-file to libzip.
    if (offset >= file->size()) return 0;
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, file->size() - offset));
    auto* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < want) {
      std::uint64_t at = offset + done;
      if (at >= block_offset && at < block_offset + block.size()) {
        std::size_t n = std::min<std::size_t>(want - done, block_offset + block.size() - at);
        std::copy_n(block.data() + (at - block_offset), n, out + done);
        done += n;
        continue;
      }
      // One direct read ends the request, so a short read_at result is returned as a short count.
      if (want - done >= kReadAhead) {
        auto got = file->read_at(at, out + done, want - done);
        if (!got) return fail(got.error());
        done += *got;
        break;
      }
      block.resize(kReadAhead);
      auto got = file->read_at(at, block.data(), kReadAhead);
      if (!got) return fail(got.error());
      // Shrinks to what was read, so only bytes actually present count as cached.
      block.resize(*got);
      block_offset = at;
      // A zero-byte read means no more data here; stopping avoids looping forever when read_at
      // returns less than size() promised.
      if (*got == 0) break;
    }
    offset += done;
    return static_cast<zip_int64_t>(done);
  }

  // Kept in the source's error so libzip can fetch it with ZIP_SOURCE_ERROR; -1 tells libzip the
  // command failed.
  zip_int64_t fail(int error_number) {
    zip_error_set(&error, ZIP_ER_READ, error_number);
    return -1;
  }

  std::shared_ptr<const ArchiveFile> file;
  std::uint64_t offset = 0;
  std::vector<unsigned char> block;
  std::uint64_t block_offset = 0;
  zip_error_t error;
};

zip_int64_t source_callback(void* user_data, void* data, zip_uint64_t length,
                            zip_source_cmd_t command) {
  auto* state = static_cast<SourceState*>(user_data);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Only the read position is reset; the block stays valid because it is keyed by
      // block_offset.
      state->offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return state->read(data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    // Only the size is reported; libzip uses it to find the end of the archive.
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &state->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = state->file->size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, length);
    case ZIP_SOURCE_FREE:
      delete state;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // libzip's helper applies the whence and offset held in data, failing with its error set for
      // a position outside the file.
      zip_int64_t offset = zip_source_seek_compute_offset(state->offset, state->file->size(), data,
                                                          length, &state->error);
      if (offset < 0) return -1;
      state->offset = static_cast<std::uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(state->offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is not an archive
    case ZIP_SOURCE_SUPPORTS:
      // Commands not listed here reach the default case and fail as unsupported.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string error_text(zip_error_t* error) {
  return libzip_error_text(zip_error_code_zip(error), zip_error_code_system(error));
}

tl::expected<::zip*, std::string> open_handle(const std::shared_ptr<const ArchiveFile>& file) {
  // libzip converts every entry's time with mktime, which takes the C library's time-zone
  // lock: handles cannot be made side by side anyway, and one at a time keeps that visible.
  std::lock_guard lock(detail::time_conversion_mutex());
  // Once zip_source_function_create succeeds, zip_source_free releases the source and its
  // ZIP_SOURCE_FREE command deletes state, so state is deleted by hand only when creation fails.
  zip_error_t error;
  zip_error_init(&error);
  auto* state = new SourceState(file);
  zip_source_t* source = zip_source_function_create(source_callback, state, &error);
  if (source == nullptr) {
    delete state;
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  ::zip* handle = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (handle == nullptr) {
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  zip_error_fini(&error);
  return handle;
}

// strength is reset first, so every non-AES method reports 0; the AES methods give 1, 2 or 3,
// which aes_key_length turns into 16, 24 or 32.
Encryption encryption_kind(std::uint16_t method, int& strength) {
  strength = 0;
  switch (method) {
    case ZIP_EM_NONE:
      return Encryption::None;
    case ZIP_EM_TRAD_PKWARE:
      return Encryption::ZipCrypto;
    case ZIP_EM_AES_128:
      strength = 1;
      return Encryption::Aes;
    case ZIP_EM_AES_192:
      strength = 2;
      return Encryption::Aes;
    case ZIP_EM_AES_256:
      strength = 3;
      return Encryption::Aes;
    default:
      return Encryption::Unsupported;
  }
}

// UTF-8 when the entry says so, else code page 437 (libzip's guess would take a name that
// merely looks like UTF-8 for UTF-8).
std::string entry_name(::zip* handle, zip_uint64_t index) {
  // A null from the strict lookup falls back to the raw bytes read as CP437; a null raw name gives
  // an empty name.
  if (const char* name = zip_get_name(handle, index, ZIP_FL_ENC_STRICT)) return name;
  const char* raw = zip_get_name(handle, index, ZIP_FL_ENC_RAW);
  return raw != nullptr ? text::to_utf8_lossy(raw) : std::string();
}

// libzip reads a NUL in a stored name as a space, so such a name would pass the path guard as
// another name. Only a name with a space can have held one: for those the stored bytes are read
// from the central directory and their NULs put back. The directory read must be the one
// libzip read, record for record; a name that libzip took from an Info-ZIP Unicode Path field
// instead stands as libzip gives it.
tl::expected<void, std::string> restore_stored_nuls(::zip* handle, const ArchiveFile& file,
                                                    std::vector<EntryInfo>& entries) {
  // Raw names are held by index, which is why entries must be in libzip's index order.
  std::vector<std::string> raw(entries.size());
  bool any_space = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const char* name = zip_get_name(handle, i, ZIP_FL_ENC_RAW);
    raw[i] = name != nullptr ? name : "";
    any_space = any_space || raw[i].find(' ') != std::string::npos;
  }
  // With no space in any name, no name can have held a NUL, and the second directory read is
  // skipped.
  if (!any_space) return {};
  // The check accepts a directory read only if it has libzip's record count and every name not
  // taken from a Unicode Path field reads, as libzip would read it, the same as libzip's raw name.
  auto stored = detail::read_stored_names(file, [&](const std::vector<detail::StoredName>& names) {
    if (names.size() != raw.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (!names[i].unicode_path && detail::as_libzip_reads(names[i].bytes) != raw[i]) return false;
    return true;
  });
  // Directory reads that libzip and this code disagree on make the whole open fail.
  if (!stored) return tl::unexpected(invalid_archive("Zip archive inconsistent"));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& bytes = (*stored)[i].bytes;
    // Only names with a NUL are changed, and only where libzip's name came from these stored
    // bytes.
    if (bytes.find('\0') != std::string::npos && detail::as_libzip_reads(bytes) == raw[i])
      entries[i].name = detail::with_stored_nuls(entries[i].name, bytes);
  }
  return {};
}

tl::expected<std::vector<EntryInfo>, std::string> read_entries(::zip* handle,
                                                               const ArchiveFile& file) {
  zip_int64_t count = zip_get_num_entries(handle, 0);
  if (count < 0) return tl::unexpected(invalid_archive("Zip archive inconsistent"));
  std::vector<EntryInfo> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // A failed stat fails the whole open with libzip's error for the handle.
    if (zip_stat_index(handle, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      return tl::unexpected(error_text(zip_get_error(handle)));
    EntryInfo info;
    info.name = entry_name(handle, static_cast<zip_uint64_t>(i));
    // Fields libzip does not mark valid are left at 0.
    info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    info.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    info.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    info.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    std::uint16_t encryption = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) ? st.encryption_method : 0;
    info.encryption = encryption_kind(encryption, info.aes_strength);
    entries.push_back(std::move(info));
  }
  // Runs after every entry is read because it compares names by index across the whole list.
  if (auto restored = restore_stored_nuls(handle, file, entries); !restored)
    return tl::unexpected(restored.error());
  return entries;
}

}  // namespace

ZipArchive::ZipArchive(std::shared_ptr<Shared> shared, ::zip* handle)
    : shared_(std::move(shared)), handle_(handle) {}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : shared_(std::move(other.shared_)), handle_(std::exchange(other.handle_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    // Discards the old handle before taking the other's; the self-move check keeps a handle from
    // being discarded and then kept.
    if (handle_ != nullptr) zip_discard(handle_);
    shared_ = std::move(other.shared_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (handle_ != nullptr) zip_discard(handle_);
}

tl::expected<ZipArchive, std::string> ZipArchive::open(std::shared_ptr<const ArchiveFile> file) {
  // A null file gets the i/o error text for EBADF.
  if (!file) return tl::unexpected(io_error_from_errno(EBADF));
  auto handle = open_handle(file);
  if (!handle) return tl::unexpected(handle.error());
  auto entries = read_entries(*handle, *file);
  if (!entries) {
    // The handle is not owned by a ZipArchive yet, so it is discarded here by hand.
    zip_discard(*handle);
    return tl::unexpected(entries.error());
  }
  auto shared = std::make_shared<Shared>();
  shared->file = std::move(file);
  shared->entries = std::move(*entries);
  return ZipArchive(std::move(shared), *handle);
}

// A fresh libzip handle reads the central directory again, but the entry facts are reused; the
// count check keeps indexes into the shared entries valid for this handle.
tl::expected<ZipArchive, std::string> ZipArchive::clone() const {
  auto handle = open_handle(shared_->file);
  if (!handle) return tl::unexpected(handle.error());
  zip_int64_t count = zip_get_num_entries(*handle, 0);
  if (count < 0 || static_cast<std::size_t>(count) != shared_->entries.size()) {
    zip_discard(*handle);
    return tl::unexpected(invalid_archive("Zip archive inconsistent"));
  }
  return ZipArchive(shared_, *handle);
}

std::size_t ZipArchive::size() const { return shared_->entries.size(); }

// No bounds check: an index at or beyond size() is undefined behavior.
const EntryInfo& ZipArchive::entry(std::size_t index) const { return shared_->entries[index]; }

tl::expected<EntryReader, std::string> ZipArchive::open_entry(std::size_t index) {
  return open_entry_with(index, nullptr);
}

tl::expected<EntryReader, std::string> ZipArchive::open_entry(std::size_t index,
                                                              std::string_view password) {
  // Copies the password so open_entry_with can tell an empty password from none: open_entry(3, "")
  // passes a pointer to an empty string, not nullptr.
  std::string copy(password);
  return open_entry_with(index, &copy);
}

}  // namespace veltrane::zip
