// The data path of one entry. Stored entries without AES come straight from libzip, which
// decrypts the traditional encryption and checks the CRC. Every other entry is read raw
// (compressed, and for AES also encrypted) and decoded here: the WinZip AES layer, the
// decompressor, and the size, CRC and authentication-code checks.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/zip/entry_reader_impl.hpp"
#include "core/zip/stream_decoders.hpp"
#include "core/zip/zip_errors.hpp"

namespace veltrane::zip {
namespace {

// Size of the raw-input block; entries with fewer raw bytes get a block of their own size instead.
constexpr std::size_t kInputBuffer = 128 * 1024;
// Length of the traditional-encryption header in front of the data, which libzip reads itself when
// decrypting.
constexpr std::uint64_t kZipCryptoHeader = 12;

// Codes libzip gives when the data itself does not check out, as opposed to I/O or format errors.
bool is_data_error(int code) {
  return code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA;
}

}  // namespace

// State of one open entry: the libzip file it reads, the optional AES layer and decoder it feeds,
// running counts of output and CRC, and a remembered failure that every later read repeats.
struct EntryReader::Impl {
  const EntryInfo* info = nullptr;
  zip_file_t* file = nullptr;
  bool direct = false;     // libzip hands over the final data and checks its CRC
  bool zipcrypto = false;  // a data error means the password was wrong after all
  std::optional<AesDecryptor> aes;
  std::uint64_t raw_left = 0;  // raw bytes still to pull (for AES: encrypted data only)
  std::unique_ptr<StreamDecoder> decoder;
  // Holds one decrypted raw block; in_pos..in_len is the part not yet fed to the decoder.
  std::vector<std::uint8_t> input;
  std::size_t in_pos = 0;
  std::size_t in_len = 0;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool check_crc = false;
  bool stream_done = false;
  bool ended = false;
  std::optional<std::string> failure;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (file != nullptr) zip_fclose(file);
  }

  // Turns the file's libzip error into text; under traditional encryption a CRC or corrupt-data
  // error is reported as a wrong password.
  std::string file_error() const {
    zip_error_t* error = zip_file_get_error(file);
    int code = zip_error_code_zip(error);
    if (zipcrypto && is_data_error(code)) return kWrongPassword;
    return libzip_error_text(code, zip_error_code_system(error));
  }

  std::string data_error(std::string_view detail) const {
    return zipcrypto ? std::string(kWrongPassword) : invalid_archive(detail);
  }

  // Reads exactly `length` raw bytes.
  tl::expected<void, std::string> pull(std::uint8_t* out, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
      zip_int64_t n = zip_fread(file, out + got, length - got);
      if (n < 0) return tl::unexpected(file_error());
      // A zero-byte read before `length` is reached means the raw data is shorter than the stated
      // compressed size.
      if (n == 0) return tl::unexpected(invalid_archive("Premature end of file"));
      got += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Pulls the next raw block into the input buffer, decrypted.
  tl::expected<void, std::string> refill() {
    // Small entries get a buffer of their own size, so they cost no large allocation.
    if (input.empty())
      input.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kInputBuffer, raw_left)));
    // Block length is the whole buffer until the last block: for example, 300 KiB of raw data
    // gives blocks of 128, 128 and 44 KiB.
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), raw_left));
    if (auto ok = pull(input.data(), length); !ok) return ok;
    if (aes) {
      if (auto ok = aes->decrypt(input.data(), length); !ok) return ok;
    }
    raw_left -= length;
    in_pos = 0;
    in_len = length;
    return {};
  }

  // Reads libzip's final bytes straight into `out`, failing as soon as the running total passes
  // the stated size.
  tl::expected<std::size_t, std::string> read_direct(std::uint8_t* out, std::size_t length) {
    std::size_t n = 0;
    while (n < length) {
      zip_int64_t got = zip_fread(file, out + n, length - n);
      if (got < 0) return tl::unexpected(file_error());
      if (got == 0) {
        stream_done = true;
        break;
      }
      n += static_cast<std::size_t>(got);
      if (produced + n > info->size)
        return tl::unexpected(data_error("Entry data is longer than its stated size"));
    }
    // For example, with size 10 read with length 10, n reaches 10 and the one-byte probe must then
    // return 0.
    if (!stream_done && produced + n == info->size) {
      // Everything is in: reach libzip's end (and its CRC check) before handing it over.
      std::uint8_t probe;
      zip_int64_t got = zip_fread(file, &probe, 1);
      if (got < 0) return tl::unexpected(file_error());
      if (got > 0) return tl::unexpected(data_error("Entry data is longer than its stated size"));
      stream_done = true;
    }
    produced += n;
    return n;
  }

  // Decodes until `out` is full or the data ends. Output is capped at the stated size, and after
  // that each step decodes into a one-byte scratch so extra data is caught as an error rather than
  // written.
  tl::expected<std::size_t, std::string> read_decoded(std::uint8_t* out, std::size_t length) {
    std::size_t n = 0;
    std::uint8_t scratch;
    while (!stream_done) {
      bool all_out = produced + n == info->size;
      if (n == length && !all_out) break;
      // Once every stated byte is out, only the end of the data may follow.
      std::uint8_t* dst = all_out ? &scratch : out + n;
      // Space is the smaller of the room left in `out` and the stated bytes left. For example,
      // size 100 with 90 produced and length 64 gives 10.
      std::size_t space = all_out ? 1
                                  : static_cast<std::size_t>(std::min<std::uint64_t>(
                                        length - n, info->size - produced - n));
      if (info->method == kMethodStored) {
        // Stored data ends when the raw bytes run out; any size mismatch is then left to
        // verify_end.
        if (raw_left == 0) {
          stream_done = true;
          break;
        }
        // Raw bytes remain after every stated byte is out.
        if (all_out) return tl::unexpected(data_error("Entry data is longer than its stated size"));
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(space, raw_left));
        if (auto ok = pull(dst, want); !ok) return tl::unexpected(ok.error());
        if (aes) {
          if (auto ok = aes->decrypt(dst, want); !ok) return tl::unexpected(ok.error());
        }
        raw_left -= want;
        n += want;
        continue;
      }
      if (!decoder && raw_left == 0 && info->size == 0) {
        // An empty entry stored with no compressed bytes at all, as some writers do.
        stream_done = true;
        break;
      }
      if (!decoder) {
        auto made = make_stream_decoder(info->method);
        if (!made) return tl::unexpected(unsupported_archive(made.error()));
        decoder = std::move(*made);
      }
      if (in_pos == in_len && raw_left > 0) {
        if (auto ok = refill(); !ok) return tl::unexpected(ok.error());
      }
      bool last_input = raw_left == 0;
      auto step = decoder->decode(input.data() + in_pos, in_len - in_pos, dst, space, last_input);
      if (!step) return tl::unexpected(data_error(step.error()));
      in_pos += step->consumed;
      if (all_out && step->produced > 0)
        return tl::unexpected(data_error("Entry data is longer than its stated size"));
      if (!all_out) n += step->produced;
      if (step->finished) {
        stream_done = true;
      } else if (step->consumed == 0 && step->produced == 0 && in_pos == in_len && last_input) {
        return tl::unexpected(data_error("Compressed data ends early"));
      } else if (step->consumed == 0 && step->produced == 0 && in_pos < in_len) {
        return tl::unexpected(data_error("Invalid compressed data"));
      }
    }
    // The CRC covers only bytes written to `out`; scratch bytes never count, because any such byte
    // is already an error.
    if (check_crc) crc = static_cast<std::uint32_t>(crc32_z(crc, out, n));
    produced += n;
    return n;
  }

  // Checks a finished entry: authentication code, size, CRC.
  tl::expected<void, std::string> verify_end() {
    if (aes) {
      // The code covers all encrypted bytes, including any after the compressed stream.
      while (raw_left > 0) {
        if (auto ok = refill(); !ok) return ok;
      }
      std::array<std::uint8_t, kAesAuthCodeLength> code{};
      // The authentication code follows the encrypted data in the raw stream.
      if (auto ok = pull(code.data(), code.size()); !ok) return ok;
      if (!aes->authenticate(code.data()))
        return tl::unexpected(invalid_archive("Authentication code mismatch"));
    }
    // For AES the authentication code is checked first, so a corrupted entry reports that rather
    // than a size or CRC error.
    if (produced != info->size)
      return tl::unexpected(data_error("Entry data is shorter than its stated size"));
    if (check_crc && crc != info->crc) return tl::unexpected(data_error("CRC error"));
    return {};
  }

  // Failures stick: once a read fails, every later read returns the same text. Once the entry has
  // ended and been verified, reads return 0.
  tl::expected<std::size_t, std::string> read(std::uint8_t* out, std::size_t length) {
    if (failure) return tl::unexpected(*failure);
    if (ended) return 0;
    auto n = direct ? read_direct(out, length) : read_decoded(out, length);
    // Verification runs in the call that reaches the end; if it fails, that call returns the error
    // instead of its count.
    if (n && stream_done) {
      if (auto ok = verify_end(); !ok) n = tl::unexpected(ok.error());
      ended = n.has_value();
    }
    if (!n) failure = n.error();
    return n;
  }
};

// The special members are defaulted here, where Impl is complete, because unique_ptr must be able
// to destroy it.
EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

const EntryInfo& EntryReader::info() const { return *impl_->info; }

tl::expected<std::size_t, std::string> EntryReader::read(std::uint8_t* out, std::size_t length) {
  return impl_->read(out, length);
}

namespace detail {

std::mutex& time_conversion_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

std::string handle_error(::zip* handle) {
  zip_error_t* error = zip_get_error(handle);
  std::string text = libzip_error_text(zip_error_code_zip(error), zip_error_code_system(error));
  zip_error_clear(handle);
  return text;
}

// Opens the raw data of an AES entry and checks the password against its verifier.
tl::expected<void, std::string> open_aes(EntryReader::Impl& impl, ::zip* handle, std::size_t index,
                                         const std::string& password, AesKeyCache& cache) {
  const EntryInfo& info = *impl.info;
  std::size_t key_length = aes_key_length(info.aes_strength);
  std::size_t salt_length = aes_salt_length(key_length);
  // AES layout is salt, verifier, encrypted data, then authentication code; overhead is everything
  // but the encrypted data.
  std::uint64_t overhead = salt_length + kAesVerifierLength + kAesAuthCodeLength;
  if (key_length == 0)
    return tl::unexpected(unsupported_archive("Encryption method not supported"));
  if (info.compressed_size < overhead)
    return tl::unexpected(invalid_archive("Encrypted entry is too short"));
  // Opened with ZIP_FL_ENCRYPTED so libzip hands over the stored bytes as they are, and the AES
  // layer is applied here.
  impl.file = zip_fopen_index(handle, index, ZIP_FL_ENCRYPTED);
  if (impl.file == nullptr) return tl::unexpected(handle_error(handle));

  std::array<std::uint8_t, 16 + kAesVerifierLength> header{};
  if (auto ok = impl.pull(header.data(), salt_length + kAesVerifierLength); !ok) return ok;
  const std::uint8_t* salt = header.data();
  // Keys are cached by password and salt, so entries that share a salt derive them only once.
  std::optional<AesKeys> keys = cache.find(password, salt, key_length);
  if (!keys) {
    auto derived = derive_aes_keys(password, salt, key_length);
    if (!derived) return tl::unexpected(unsupported_archive(derived.error()));
    cache.store(password, salt, *derived);
    keys = std::move(*derived);
  }
  // The verifier stored after the salt must equal the derived one; otherwise the password is
  // wrong.
  if (!std::equal(keys->verifier.begin(), keys->verifier.end(), header.data() + salt_length))
    return tl::unexpected(std::string(kWrongPassword));
  auto decryptor = AesDecryptor::create(*keys, info.compressed_size - overhead);
  if (!decryptor) return tl::unexpected(unsupported_archive(decryptor.error()));
  impl.aes.emplace(std::move(*decryptor));
  // Only the encrypted data counts as raw; the authentication code is pulled separately by
  // verify_end.
  impl.raw_left = info.compressed_size - overhead;
  // AE-1 entries keep the CRC; AE-2 entries store 0 and rely on the authentication code.
  impl.check_crc = info.crc != 0;
  return {};
}

}  // namespace

tl::expected<std::unique_ptr<EntryReader::Impl>, std::string> open_entry_reader(
    ::zip* handle, std::size_t index, const EntryInfo& info, const std::string* password,
    AesKeyCache& keys) {
  // Entry-level checks come before any libzip call: unsupported encryption, a missing password and
  // an unknown method.
  if (info.encryption == Encryption::Unsupported)
    return tl::unexpected(unsupported_archive("Encryption method not supported"));
  if (info.is_encrypted() && password == nullptr)
    return tl::unexpected(unsupported_archive(kPasswordRequired));
  if (!is_supported_method(info.method))
    return tl::unexpected(unsupported_archive("Compression method not supported"));

  auto impl = std::make_unique<EntryReader::Impl>();
  impl->info = &info;
  bool stored = info.method == kMethodStored;
  switch (info.encryption) {
    case Encryption::None:
      // Unencrypted stored entries go direct, with libzip checking their CRC; compressed ones are
      // opened raw and decoded, with the CRC checked here.
      impl->direct = stored;
      impl->file = zip_fopen_index(handle, index, stored ? 0 : ZIP_FL_COMPRESSED);
      impl->raw_left = info.compressed_size;
      impl->check_crc = !stored;
      break;
    case Encryption::ZipCrypto:
      if (info.compressed_size < kZipCryptoHeader)
        return tl::unexpected(invalid_archive("Encrypted entry is too short"));
      impl->zipcrypto = true;
      impl->direct = stored;
      {
        // libzip's password check converts times, so it runs under the same lock as the other time
        // conversions.
        std::lock_guard lock(time_conversion_mutex());
        impl->file = zip_fopen_index_encrypted(handle, index, stored ? 0 : ZIP_FL_COMPRESSED,
                                               password->c_str());
      }
      // Counts the bytes after the encryption header; libzip decrypts them and reads the header
      // itself.
      impl->raw_left = info.compressed_size - kZipCryptoHeader;
      impl->check_crc = !stored;
      break;
    case Encryption::Aes:
      if (auto ok = open_aes(*impl, handle, index, *password, keys); !ok)
        return tl::unexpected(ok.error());
      break;
    case Encryption::Unsupported:
      break;
  }
  // Catches a failed zip_fopen_index from the None and ZipCrypto cases; the AES case returns its
  // own error earlier.
  if (impl->file == nullptr) return tl::unexpected(handle_error(handle));
  return impl;
}

}  // namespace detail

tl::expected<EntryReader, std::string> ZipArchive::open_entry_with(std::size_t index,
                                                                   const std::string* password) {
  if (index >= shared_->entries.size()) return tl::unexpected(std::string(kEntryNotFound));
  auto impl =
      detail::open_entry_reader(handle_, index, shared_->entries[index], password, shared_->keys);
  if (!impl) return tl::unexpected(impl.error());
  return EntryReader(std::move(*impl));
}

}  // namespace veltrane::zip
