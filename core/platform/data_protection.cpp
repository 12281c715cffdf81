/*
 * Seals and opens small secrets so that only the current user can read them back. On Windows both
 * calls hand the bytes to the account's data-protection service, then copy its output before
 * freeing it. Elsewhere a per-user libsodium key is read from a file in the user data folder, or
 * created there on the first protect. Sealed text is a random nonce followed by the secretbox tag
 * and ciphertext. Unprotect never creates the key, so without the key file it returns nothing.
 */
#include "core/platform/data_protection.hpp"

#ifdef _WIN32
#include <dpapi.h>
#include <windows.h>

namespace veltrane::platform {

tl::expected<std::string, std::string> protect_for_user(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt, so it never waits on
  // the user.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return tl::unexpected(std::string("CryptProtectData failed"));
  // The service allocates the output blob itself, so its bytes are copied into a string first and
  // only then released with LocalFree.
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

std::optional<std::string> unprotect_for_user(const std::string& sealed) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  // Data sealed under another account, or damaged data, makes this call fail, and the result is
  // then nothing rather than an error text.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace veltrane::platform

#else

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/platform/environment.hpp"
#include "core/platform/file_descriptor.hpp"
#include "core/platform/filesystem.hpp"

namespace veltrane::platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Reading and creating both use this one path, so a key created by protect is the one unprotect
// finds.
fs::path key_path() { return fs::path(user_data_dir()) / "protection.key"; }

std::optional<Key> read_key() {
  // O_NOFOLLOW makes a symbolic link at the key path fail the open, so a link counts as no key.
  UniqueFd fd(::open(key_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  Key key{};
  unsigned char extra = 0;
  ssize_t n = ::read(fd.get(), key.data(), key.size());
  // Reads one key's worth of bytes, then tries one byte more. A file of exactly key size passes, a
  // shorter one fails the size test, and a longer one sets `longer` and is rejected as damaged.
  bool longer = n == static_cast<ssize_t>(key.size()) && ::read(fd.get(), &extra, 1) != 0;
  // The descriptor is closed before the result is returned, whether or not the key was accepted.
  fd.reset();
  if (n != static_cast<ssize_t>(key.size()) || longer) return std::nullopt;
  return key;
}

// The default argument is evaluated at the call, so calling this right after a failing system call
// reports that call's errno.
std::string errno_text(int err = errno) {
  return error_text(std::error_code(err, std::generic_category()));
}

// Writes a fresh key to a private temporary file beside the key file and returns its path.
tl::expected<fs::path, std::string> write_fresh_key(const Key& key) {
  std::string tmpl = key_path().string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(tmpl.data()));  // mode 0600
  if (!fd) return tl::unexpected(errno_text());
  // Each step runs only while err is still 0, so the errno of the first failure is the one
  // reported.
  int err = ::fchmod(fd.get(), 0600) == 0 ? 0 : errno;
  if (err == 0) err = write_all(fd.get(), key.data(), key.size());
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  // The close result is checked as well, and on any failure the temporary file is unlinked so no
  // partial key is left beside the key file.
  int close_err = fd.close();
  if (err != 0 || close_err != 0) {
    ::unlink(tmpl.c_str());
    // When only close failed, err is still 0, so a generic message is given instead.
    return tl::unexpected(err != 0 ? errno_text(err)
                                   : std::string("failed to write the protection key"));
  }
  return fs::path(tmpl);
}

// The key file only ever appears complete: a fresh key is written aside and linked into place.
// When another process won the race its key is used; a damaged key file (wrong size, a link)
// protects nothing any more and is replaced.
tl::expected<Key, std::string> load_or_create_key() {
  // Once a valid key exists, every later call ends here.
  if (auto key = read_key()) return *key;
  // The parent folder must exist before mkstemp can create the temporary file inside it.
  if (auto made = create_dirs(key_path().parent_path()); !made) return tl::unexpected(made.error());
  Key key{};
  randombytes_buf(key.data(), key.size());
  auto fresh = write_fresh_key(key);
  if (!fresh) return tl::unexpected(fresh.error());
  // link fails when the key name already exists, so only one process's key can take it; on success
  // the temporary name is removed and the key stays under the key name.
  if (::link(fresh->c_str(), key_path().c_str()) == 0) {
    ::unlink(fresh->c_str());
    return key;
  }
  // After link fails, another process may just have placed its key; that key is used so that
  // values sealed by either process open with it.
  if (auto existing = read_key()) {
    ::unlink(fresh->c_str());
    return *existing;
  }
  // No valid key is under the name (wrong size, or a link), so rename replaces that entry with the
  // fresh key.
  if (::rename(fresh->c_str(), key_path().c_str()) != 0) {
    std::string error = errno_text();
    ::unlink(fresh->c_str());
    return tl::unexpected(error);
  }
  return key;
}

bool sodium_ready() {
  // sodium_init runs once per process through static local initialisation, which C++ makes
  // thread-safe; a negative result makes every later call fail.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

tl::expected<std::string, std::string> protect_for_user(const std::string& plain) {
  if (!sodium_ready()) return tl::unexpected(std::string("libsodium failed to initialise"));
  auto key = load_or_create_key();
  if (!key) return tl::unexpected(key.error());
  // With libsodium's 24-byte nonce and 16-byte tag, a 10-byte secret gives 24 + 16 + 10 = 50
  // bytes.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh random nonce on each call means sealing the same secret twice gives different outputs.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  // The nonce is taken from the front of the same buffer, so it never has to be stored separately.
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        key->data());
  return sealed;
}

std::optional<std::string> unprotect_for_user(const std::string& sealed) {
  if (!sodium_ready()) return std::nullopt;
  // Input too short to hold a nonce and a tag is rejected here, before the size subtractions
  // below.
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  // Only reads the key; a missing key is never created here.
  auto key = read_key();
  if (!key) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // The tag is checked before any plaintext is written; a wrong key or an altered byte gives a
  // nonzero result and so nothing.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, in, key->data()) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace veltrane::platform

#endif  // _WIN32
