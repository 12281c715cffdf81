// The version-file and marker tests on any bytes: the version-line rule is exactly its
// character and length rule, and the HTML tests agree with each other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/installer/runner/online_version.hpp"
#include "core/installer/utils/version_marker.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;

namespace {

bool reference_version_line(std::string_view line) {
  if (line.empty() || line.size() > 64) return false;
  bool digit = false;
  for (unsigned char c : line) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
                 c == '.' || c == '_')) {
      return false;
    }
  }
  return digit;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  fuzzing::check(is_valid_version_line(text) == reference_version_line(text),
                 "version-line rule disagrees with its definition");

  const bool html = looks_like_html(text);
  const bool html_body = looks_like_html_body(text);
  fuzzing::check(!html || html_body, "an HTML marker text is not an HTML body");
  // A valid version line holds no "<", so it never looks like HTML.
  fuzzing::check(!(reference_version_line(text) && html_body), "a version line looks like HTML");

  if (is_html_content_type(text)) {
    std::string lowered = ascii_lower(text);
    fuzzing::check(lowered.find("text/html") != std::string::npos ||
                       lowered.find("application/xhtml") != std::string::npos,
                   "an HTML content type without an HTML media type");
  }

  // The marker-file texts built around the same tests.
  (void)strip_beta_prefix(text);
  (void)effective_version(text, "beta");
  (void)display_version(text, "beta");
  return 0;
}
