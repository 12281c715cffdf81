/*
 * Derives WinZip AES key material with PBKDF2-HMAC-SHA1, keeps it in a mutex-guarded cache keyed
 * by salt and a SHA-256 of the password, and decrypts entry data with AES in counter mode built
 * from ECB encryption of counter blocks. derive_aes_keys produces AesKeys, which AesKeyCache::find
 * and store share between callers and AesDecryptor::create turns into an ECB cipher context and an
 * HMAC-SHA1 context. decrypt must be given the encrypted bytes in order, and authenticate
 * finalizes the MAC after the last chunk and compares the first kAesAuthCodeLength bytes with
 * CRYPTO_memcmp.
 */
#include "core/zip/winzip_aes.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace veltrane::zip {
namespace {

// Iteration count passed to PBKDF2 for every entry, whatever its key length.
constexpr int kPbkdf2Rounds = 1000;
constexpr std::size_t kBlock = 16;
// create clamps each decryptor's buffers to between 1 and this many 16-byte blocks, so a small
// entry gets a buffer no larger than its data.
constexpr std::size_t kStreamBlocks = 4096;  // 64 KiB of key stream per cipher call

// ECB is used only to encrypt counter blocks, which yields the CTR key stream; nullptr for any
// other key length is how derive_aes_keys and create reject a bad length.
const EVP_CIPHER* ecb_cipher(std::size_t key_length) {
  switch (key_length) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// Fetched on the first call only, since the static's initializer runs once; if the fetch fails the
// nullptr stays and every create reports AES as unavailable.
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

// XORs eight bytes per step through memcpy, so neither pointer needs 8-byte alignment, then
// finishes the tail byte by byte: for length 21, bytes 0..15 go in two steps and 16..20 one at a
// time.
void xor_into(std::uint8_t* data, const std::uint8_t* stream, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, stream + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  for (; i < length; ++i) data[i] ^= stream[i];
}

}  // namespace

std::size_t aes_key_length(int strength) {
  switch (strength) {
    case 1:
      return 16;
    case 2:
      return 24;
    case 3:
      return 32;
    default:
      return 0;
  }
}

AesKeys::~AesKeys() {
  OPENSSL_cleanse(encryption_key.data(), encryption_key.size());
  OPENSSL_cleanse(authentication_key.data(), authentication_key.size());
}

tl::expected<AesKeys, std::string> derive_aes_keys(std::string_view password,
                                                   const std::uint8_t* salt,
                                                   std::size_t key_length) {
  if (ecb_cipher(key_length) == nullptr) return tl::unexpected(std::string("bad AES key length"));
  // Sized for the largest key, 2 * 32 + 2 = 66 bytes; only the first derived_length are filled,
  // e.g. 16 + 16 + 2 = 34 for a 16-byte key with an 8-byte salt.
  std::array<std::uint8_t, 2 * 32 + kAesVerifierLength> derived{};
  std::size_t derived_length = 2 * key_length + kAesVerifierLength;
  int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(aes_salt_length(key_length)), kPbkdf2Rounds,
                             EVP_sha1(), static_cast<int>(derived_length), derived.data());
  if (ok != 1) return tl::unexpected(std::string("AES key derivation failed"));
  AesKeys keys;
  keys.key_length = key_length;
  std::memcpy(keys.encryption_key.data(), derived.data(), key_length);
  std::memcpy(keys.authentication_key.data(), derived.data() + key_length, key_length);
  std::memcpy(keys.verifier.data(), derived.data() + 2 * key_length, kAesVerifierLength);
  // Wipes the whole 66-byte buffer, because the split copies in keys now hold the secrets.
  OPENSSL_cleanse(derived.data(), derived.size());
  return keys;
}

// The key is the salt bytes followed by the 32-byte SHA-256 digest, so key lengths 16, 24 and 32
// give keys of 40, 44 and 48 bytes; an empty string signals a failed digest.
std::string AesKeyCache::cache_key(std::string_view password, const std::uint8_t* salt,
                                   std::size_t key_length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (EVP_Digest(password.data(), password.size(), digest, &digest_length, EVP_sha256(), nullptr) !=
      1)
    return {};
  std::string key(reinterpret_cast<const char*>(salt), aes_salt_length(key_length));
  key.append(reinterpret_cast<const char*>(digest), digest_length);
  OPENSSL_cleanse(digest, sizeof digest);
  return key;
}

std::optional<AesKeys> AesKeyCache::find(std::string_view password, const std::uint8_t* salt,
                                         std::size_t key_length) const {
  std::string key = cache_key(password, salt, key_length);
  // An empty key means hashing failed, so nothing can match and the caller derives the keys
  // itself.
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = keys_.find(key);
  // A matching salt and password under another key length is still a miss.
  if (it == keys_.end() || it->second.key_length != key_length) return std::nullopt;
  // The copy is made before the lock guard is destroyed, so a concurrent store cannot change it
  // midway.
  return it->second;
}

void AesKeyCache::store(std::string_view password, const std::uint8_t* salt, const AesKeys& keys) {
  std::string key = cache_key(password, salt, keys.key_length);
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  // Storing again for the same salt and password replaces the earlier keys.
  keys_.insert_or_assign(std::move(key), keys);
}

// counter starts at 1 and rises across decrypt calls; counters holds the plaintext counter blocks
// and stream their encryption, with stream_pos..stream_len the key stream not yet used, so chunks
// passed to decrypt need not be multiples of 16 bytes.
struct AesDecryptor::State {
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  std::uint64_t counter = 1;
  std::size_t max_blocks = 1;
  std::vector<std::uint8_t> counters;
  std::vector<std::uint8_t> stream;
  std::size_t stream_pos = 0;
  std::size_t stream_len = 0;

  ~State() {
    EVP_CIPHER_CTX_free(cipher);
    EVP_MAC_CTX_free(mac);
    OPENSSL_cleanse(stream.data(), stream.size());
  }
};

AesDecryptor::AesDecryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
AesDecryptor::AesDecryptor(AesDecryptor&&) noexcept = default;
AesDecryptor& AesDecryptor::operator=(AesDecryptor&&) noexcept = default;
AesDecryptor::~AesDecryptor() = default;

tl::expected<AesDecryptor, std::string> AesDecryptor::create(const AesKeys& keys,
                                                             std::uint64_t data_length) {
  const EVP_CIPHER* cipher = ecb_cipher(keys.key_length);
  EVP_MAC* mac = hmac_algorithm();
  if (cipher == nullptr || mac == nullptr)
    return tl::unexpected(std::string("AES decryption is not available"));
  auto state = std::make_unique<State>();
  // Blocks needed to cover the data, rounded up and clamped: data_length 100 gives 7 blocks
  // (112-byte buffers), 0 gives 1, and anything past 64 KiB gives 4096.
  state->max_blocks = static_cast<std::size_t>(
      std::clamp<std::uint64_t>((data_length + kBlock - 1) / kBlock, 1, kStreamBlocks));
  state->counters.resize(state->max_blocks * kBlock);
  state->stream.resize(state->max_blocks * kBlock);
  state->cipher = EVP_CIPHER_CTX_new();
  state->mac = EVP_MAC_CTX_new(mac);
  // Padding is switched off so EncryptUpdate returns exactly the bytes it is given; ECB takes no
  // IV, hence nullptr.
  if (state->cipher == nullptr || state->mac == nullptr ||
      EVP_EncryptInit_ex(state->cipher, cipher, nullptr, keys.encryption_key.data(), nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(state->cipher, 0) != 1)
    return tl::unexpected(std::string("AES decryption could not be set up"));
  // A writable array because OSSL_PARAM_construct_utf8_string takes a char pointer; the length 0
  // means the length is taken from the terminating NUL.
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(state->mac, keys.authentication_key.data(), keys.key_length, params) != 1)
    return tl::unexpected(std::string("AES authentication could not be set up"));
  return AesDecryptor(std::move(state));
}

tl::expected<void, std::string> AesDecryptor::decrypt(std::uint8_t* data, std::size_t length) {
  State& s = *state_;
  // The MAC covers the encrypted bytes, so it must be updated before the in-place decryption below
  // overwrites them.
  if (length > 0 && EVP_MAC_update(s.mac, data, length) != 1)
    return tl::unexpected(std::string("AES authentication failed"));
  while (length > 0) {
    // A new key stream is made only once the previous one is used up; leftover bytes from an
    // earlier call are used first.
    if (s.stream_pos == s.stream_len) {
      // Just enough blocks for what is left of this chunk: length 40 makes 3 blocks (48 bytes),
      // leaving 8 bytes of key stream for the next call.
      std::size_t blocks = std::min(s.max_blocks, (length + kBlock - 1) / kBlock);
      std::memset(s.counters.data(), 0, blocks * kBlock);
      // Each block carries the counter as 8 little-endian bytes in positions 0..7; positions 8..15
      // stay zero from the memset.
      for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t value = s.counter++;
        for (int k = 0; k < 8; ++k)
          s.counters[b * kBlock + k] = static_cast<std::uint8_t>(value >> (8 * k));
      }
      int produced = 0;
      if (EVP_EncryptUpdate(s.cipher, s.stream.data(), &produced, s.counters.data(),
                            static_cast<int>(blocks * kBlock)) != 1 ||
          produced != static_cast<int>(blocks * kBlock))
        return tl::unexpected(std::string("AES decryption failed"));
      s.stream_pos = 0;
      s.stream_len = blocks * kBlock;
    }
    std::size_t n = std::min(length, s.stream_len - s.stream_pos);
    xor_into(data, s.stream.data() + s.stream_pos, n);
    s.stream_pos += n;
    data += n;
    length -= n;
  }
  return {};
}

bool AesDecryptor::authenticate(const std::uint8_t* stored_code) {
  unsigned char code[EVP_MAX_MD_SIZE];
  std::size_t code_length = 0;
  // HMAC-SHA1 yields 20 bytes, of which only the first kAesAuthCodeLength are compared.
  if (EVP_MAC_final(state_->mac, code, &code_length, sizeof code) != 1 ||
      code_length < kAesAuthCodeLength)
    return false;
  return CRYPTO_memcmp(code, stored_code, kAesAuthCodeLength) == 0;
}

}  // namespace veltrane::zip
