// The WinZip AES layer of encrypted zip entries: key derivation (PBKDF2-HMAC-SHA1, 1000 rounds),
// AES in counter mode with a little-endian counter, and the HMAC-SHA1 authentication code over
// the encrypted data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>

namespace veltrane::zip {

inline constexpr std::size_t kAesVerifierLength = 2;
inline constexpr std::size_t kAesAuthCodeLength = 10;

// Key length (16, 24 or 32) for a strength of 1, 2 or 3 (AES-128, -192, -256); 0 for others.
std::size_t aes_key_length(int strength);
// The salt that precedes the encrypted data is half as long as the key.
inline std::size_t aes_salt_length(std::size_t key_length) { return key_length / 2; }

// Key material of one entry, wiped when it goes away.
struct AesKeys {
  std::size_t key_length = 0;
  std::array<std::uint8_t, 32> encryption_key{};
  std::array<std::uint8_t, 32> authentication_key{};
  std::array<std::uint8_t, kAesVerifierLength> verifier{};

  AesKeys() = default;
  AesKeys(const AesKeys&) = default;
  AesKeys& operator=(const AesKeys&) = default;
  ~AesKeys();
};

// Derives an entry's keys from the password and its salt (salt length = key length / 2).
tl::expected<AesKeys, std::string> derive_aes_keys(std::string_view password,
                                                   const std::uint8_t* salt,
                                                   std::size_t key_length);

// Keys derived earlier for a salt and password, so that opening an entry a second time skips
// the deliberately slow derivation. Safe to share between threads.
class AesKeyCache {
 public:
  std::optional<AesKeys> find(std::string_view password, const std::uint8_t* salt,
                              std::size_t key_length) const;
  void store(std::string_view password, const std::uint8_t* salt, const AesKeys& keys);

 private:
  static std::string cache_key(std::string_view password, const std::uint8_t* salt,
                               std::size_t key_length);
  mutable std::mutex mutex_;
  std::unordered_map<std::string, AesKeys> keys_;
};

// Decrypts one entry's data in order and keeps its authentication code. One thread at a time.
class AesDecryptor {
 public:
  // `data_length` (the encrypted bytes to come) only sizes the key-stream buffer.
  static tl::expected<AesDecryptor, std::string> create(const AesKeys& keys,
                                                        std::uint64_t data_length);

  AesDecryptor(AesDecryptor&&) noexcept;
  AesDecryptor& operator=(AesDecryptor&&) noexcept;
  ~AesDecryptor();

  // Adds the encrypted bytes to the authentication code, then decrypts them in place.
  tl::expected<void, std::string> decrypt(std::uint8_t* data, std::size_t length);
  // Whether the stored code (its first kAesAuthCodeLength bytes) matches all data seen.
  bool authenticate(const std::uint8_t* stored_code);

 private:
  struct State;
  explicit AesDecryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::zip
