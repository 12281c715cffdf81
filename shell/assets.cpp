/*
 * Serves the page compiled into the program. A request path is normalised and looked up in the
 * asset table, with fallbacks that end at the root index page. The chosen asset's Brotli bytes are
 * then expanded to exactly their recorded size. content_type_for maps the file extension to the
 * MIME type sent with the response.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

constexpr std::string_view kIndexPath = "/index.html";

// Gives -1 for any non-hex character, which leaves the escape undecoded.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The request path as stored in the table: percent escapes decoded, query and fragment dropped,
// and a leading "/".
std::string normalise_request_path(std::string_view request) {
  // Query and fragment are cut before decoding, so an escaped %3F still decodes to a literal '?'
  // inside the path.
  request = request.substr(0, request.find_first_of("?#"));
  std::string path;
  path.reserve(request.size() + 1);
  // The path always starts with '/' and is never empty, which resolve relies on when it reads
  // back().
  if (request.empty() || request.front() != '/') path.push_back('/');
  for (std::size_t i = 0; i < request.size(); ++i) {
    // Both hex digits must be present, so a truncated or invalid escape such as "%4" or "%zz" is
    // copied as is. For example, "/a%20b" becomes "/a b".
    if (request[i] == '%' && i + 2 < request.size()) {
      int high = hex_value(request[i + 1]);
      int low = hex_value(request[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(request[i]);
  }
  return path;
}

std::string lower_extension(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // Only the last path segment counts, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const EmbeddedAsset& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

const EmbeddedAsset* AssetTable::resolve(std::string_view request_path) const {
  std::string path = normalise_request_path(request_path);
  // For example, "/about?tab=2" tries "/about", then "/about.html", then "/about/index.html", and
  // finally "/index.html". That last one may itself be missing, which gives null.
  if (const EmbeddedAsset* exact = find(path)) return exact;
  if (const EmbeddedAsset* page = find(path + ".html")) return page;
  std::string folder = path.back() == '/' ? path : path + "/";
  if (const EmbeddedAsset* index = find(folder + "index.html")) return index;
  return find(kIndexPath);
}

tl::expected<std::string, std::string> AssetTable::decompress(const EmbeddedAsset& asset) const {
  std::string bytes(asset.size, '\0');
  std::size_t decoded = bytes.size();
  // An empty file is stored as Brotli's one-byte empty stream; the decoder still wants a buffer.
  uint8_t scratch = 0;
  uint8_t* out = bytes.empty() ? &scratch : reinterpret_cast<uint8_t*>(bytes.data());
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded, out);
  // Anything short of a full decode to exactly the recorded size is reported as damage, including
  // a stream that expands beyond the buffer.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return tl::unexpected("The embedded asset " + std::string(asset.path) + " is damaged");
  }
  return bytes;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"xml", "application/xml"},   {"pdf", "application/pdf"},
  }};
  // Matching ignores case, so "/img/Logo.PNG" gives "png" and so image/png. Unknown or missing
  // extensions fall back to application/octet-stream.
  std::string ext = lower_extension(path);
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace veltrane::shell
