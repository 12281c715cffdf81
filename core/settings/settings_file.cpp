/*
 * Loads and stores the installer settings record as a JSON file. read_settings_file picks the
 * bytes, parse_settings_text reads each key through typed readers that fall back to defaults, and
 * normalise_settings finishes every path out. write_settings_file goes the other way: it
 * normalises, builds the object with settings_to_file_json, replaces the clear password with a
 * sealed Base64 form under kProtectedPasswordPrefix, serialises and replaces the file.
 * read_password undoes that sealing, so both sides must agree on the prefix and the Base64
 * variant.
 */
#include "core/settings/settings_file.hpp"

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/installer/utils/settings_defaults.hpp"
#include "core/platform/data_protection.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace {

using nlohmann::json;

// A value of another type, such as the string "true" or the number 1, gives the fallback.
bool read_bool_key(const json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// An integer written without fraction or exponent that fits 64 signed bits keeps its low 32 bits.
std::int32_t read_int_key(const json& o, const char* key, std::int32_t fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  std::int64_t value;
  // Signed and unsigned integers are told apart so that values above INT64_MAX are refused rather
  // than wrapped; a float such as 3.0 gives the fallback.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    value = it->get<std::int64_t>();
  } else if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return fallback;
    value = static_cast<std::int64_t>(u);
  } else {
    return fallback;
  }
  // Keeps the low 32 bits as two's complement: 4294967297 gives 1, 4294967295 gives -1, and -5
  // stays -5.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::string encode_base64(const std::string& bytes) {
  // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1, so the buffer
  // is 5 long until the resize below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Decoded bytes are never more than the text's characters, so this buffer suffices; with no
  // ignore set, any blank or stray character fails the decode.
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string read_password(const json& o) {
  std::string stored = read_string_key(o, "archive_password", "");
  if (!text::starts_with(stored, kProtectedPasswordPrefix)) return stored;
  auto sealed =
      decode_base64(std::string_view(stored).substr(std::strlen(kProtectedPasswordPrefix)));
  // A malformed Base64 tail and a seal that cannot be opened for this user both give an empty
  // password, not an error.
  if (!sealed) return {};
  return platform::unprotect_for_user(*sealed).value_or(std::string());
}

// Far above any real settings file; a larger one (or a device that never ends) is unreadable.
constexpr std::uint64_t kMaxSettingsFileBytes = 1u << 20;

std::optional<std::string> read_utf8_file(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxSettingsFileBytes);
  // Oversized, unreadable and non-UTF-8 files all count as no file, which lets read_settings_file
  // try the sibling.
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string read_string_key(const json& o, const std::string& key, const std::string& fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::vector<std::string> read_string_list_key(const json& o, const std::string& key) {
  std::vector<std::string> list;
  auto it = o.find(key);
  if (it == o.end()) return list;
  // One string becomes a one-element list after trimming; array elements stay untrimmed, empty
  // ones included, and non-string elements are dropped.
  if (it->is_string()) {
    auto trimmed = text::trim(it->get_ref<const std::string&>());
    if (!trimmed.empty()) list.emplace_back(trimmed);
  } else if (it->is_array()) {
    for (const auto& element : *it)
      if (element.is_string()) list.push_back(element.get<std::string>());
  }
  return list;
}

InstallerSettings parse_settings_text(const std::string& text) {
  InstallerSettings defaults = default_settings();
  // A byte-order mark is not JSON; the parser would skip it, so refuse it here.
  if (text::starts_with(text, "\xEF\xBB\xBF")) return normalise_settings(defaults);
  // With exceptions off, malformed JSON yields a discarded value, which fails the object test
  // below and gives the defaults.
  json o = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!o.is_object()) return normalise_settings(defaults);

  // Fields not assigned below keep InstallerSettings' own initial values, not those of
  // default_settings.
  InstallerSettings s;
  // The channel is read first because the URL defaults below depend on it; any value is_exact_beta
  // rejects becomes "release".
  s.archiveChannel =
      is_exact_beta(read_string_key(o, "archive_channel", "release")) ? "beta" : "release";
  s.minecraftDir = read_string_key(o, "minecraft_dir", defaults.minecraftDir);
  s.remoteVersionUrl =
      read_string_key(o, "remote_version_url", default_version_url(s.archiveChannel));
  s.modpackUrl = read_string_key(o, "modpack_url", default_modpack_url(s.archiveChannel));
  s.forgeInstallerName = read_string_key(o, "forge_installer_name", defaults.forgeInstallerName);
  s.installForge = read_bool_key(o, "install_forge", defaults.installForge);
  s.javaPath = read_string_key(o, "java_path", defaults.javaPath);
  s.archivePassword = read_password(o);
  s.prefer7z = read_bool_key(o, "prefer_7z", defaults.prefer7z);
  s.sevenZipPath = read_string_key(o, "seven_zip_path", defaults.sevenZipPath);
  s.localArchivePath = read_string_key(o, "local_archive_path", defaults.localArchivePath);
  s.remoteVersionUrls = read_string_list_key(o, "remote_version_urls");
  s.modpackUrls = read_string_list_key(o, "modpack_urls");
  s.httpProxy = read_string_key(o, "http_proxy", defaults.httpProxy);
  s.httpsProxy = read_string_key(o, "https_proxy", defaults.httpsProxy);
  s.verifyTls = read_bool_key(o, "verify_tls", defaults.verifyTls);
  s.downloadTimeoutSec = read_int_key(o, "download_timeout", defaults.downloadTimeoutSec);
  s.connectTimeoutSec = read_int_key(o, "connect_timeout", defaults.connectTimeoutSec);
  s.theme = read_string_key(o, "theme", defaults.theme);
  s.stepDelayMs = read_int_key(o, "step_delay_ms", defaults.stepDelayMs);
  s.ioThrottleMs = read_int_key(o, "io_throttle_ms", defaults.ioThrottleMs);
  s.showForgeInstallerLogs =
      read_bool_key(o, "show_forge_installer_logs", defaults.showForgeInstallerLogs);
  s.language = read_string_key(o, "language", defaults.language);

  // Only the release channel replaces a blank or legacy URL; a beta record keeps what the file
  // says.
  if (s.archiveChannel == "release") {
    if (text::is_blank(s.remoteVersionUrl) || is_legacy_archive_url(s.remoteVersionUrl))
      s.remoteVersionUrl = RELEASE_VERSION_URL;
    if (text::is_blank(s.modpackUrl) || is_legacy_archive_url(s.modpackUrl))
      s.modpackUrl = RELEASE_ARCHIVE_URL;
  }
  return normalise_settings(std::move(s));
}

InstallerSettings read_settings_file() {
  // The sibling is tried only when the own file cannot be read; an own file holding invalid JSON
  // gives the defaults without consulting it.
  auto text = read_utf8_file(settings_path());
  if (!text) text = read_utf8_file(sibling_settings_path());
  if (!text) return normalise_settings(default_settings());
  return parse_settings_text(*text);
}

json settings_to_file_json(const InstallerSettings& s) {
  json o = json::object();
  o["minecraft_dir"] = s.minecraftDir;
  o["remote_version_url"] = s.remoteVersionUrl;
  o["modpack_url"] = s.modpackUrl;
  o["archive_channel"] = s.archiveChannel;
  o["forge_installer_name"] = s.forgeInstallerName;
  o["install_forge"] = s.installForge;
  o["java_path"] = s.javaPath;
  o["archive_password"] = s.archivePassword;
  o["prefer_7z"] = s.prefer7z;
  o["seven_zip_path"] = s.sevenZipPath;
  o["local_archive_path"] = s.localArchivePath;
  o["remote_version_urls"] = s.remoteVersionUrls;
  o["modpack_urls"] = s.modpackUrls;
  o["http_proxy"] = s.httpProxy;
  o["https_proxy"] = s.httpsProxy;
  o["verify_tls"] = s.verifyTls;
  o["download_timeout"] = s.downloadTimeoutSec;
  o["connect_timeout"] = s.connectTimeoutSec;
  o["step_delay_ms"] = s.stepDelayMs;
  o["io_throttle_ms"] = s.ioThrottleMs;
  o["show_forge_installer_logs"] = s.showForgeInstallerLogs;
  o["theme"] = s.theme;
  o["language"] = s.language;
  return o;
}

// Indents by 2, keeps non-ASCII as UTF-8, and replaces invalid UTF-8 in a string with U+FFFD
// instead of throwing.
std::string serialise_settings_file(const json& object) {
  // nlohmann's object keeps its keys sorted by byte order and prints an empty array as [].
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

tl::expected<void, std::string> write_settings_file(const InstallerSettings& settings) {
  InstallerSettings s = normalise_settings(settings);
  std::filesystem::path path = settings_path();
  if (path.has_parent_path())
    if (auto made = platform::create_dirs(path.parent_path()); !made) return made;
  // This object holds the clear password until it is overwritten below, before serialising; an
  // empty password is written as an empty string.
  json o = settings_to_file_json(s);
  if (!s.archivePassword.empty()) {
    auto sealed = platform::protect_for_user(s.archivePassword);
    // When sealing fails nothing is written, so the existing file stays as it was.
    if (!sealed) return tl::unexpected(sealed.error());
    o["archive_password"] = kProtectedPasswordPrefix + encode_base64(*sealed);
  }
  return platform::replace_file(path, serialise_settings_file(o));
}

}  // namespace veltrane
