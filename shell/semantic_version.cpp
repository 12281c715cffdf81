/*
 * Parses MAJOR.MINOR.PATCH[-pre][+build] by cutting off the build at the first '+', then the
 * pre-release at the first '-', and splitting the rest at its first two dots. Suffixes must be
 * dot-separated non-empty identifiers of letters, digits and '-'; each core number must be decimal
 * without leading zeros and fit 64 bits. Any failure gives one error naming the input.
 */
#include <charconv>

#include "shell/shell.hpp"

namespace veltrane::shell {
namespace {

// "0" passes but "01" and "" fail; from_chars must consume everything, so "1a" fails, and an
// overflowing number fails too.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// "rc.1" passes; "rc..1", "rc." and "" fail on an empty part.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

tl::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  auto fail = [&] {
    return tl::unexpected("\"" + std::string(text) + "\" is not a semantic version");
  };
  SemanticVersion version;
  std::string_view rest = text;
  // For "1.2.3-rc.1+exp-5" build is "exp-5", because '+' is split first and a later '-' stays in
  // build; pre_release is then "rc.1".
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(version.build)) return fail();
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return fail();
    rest = rest.substr(0, dash);
  }
  std::size_t first = rest.find('.');
  std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) return fail();
  if (!read_number(rest.substr(0, first), version.major) ||
      !read_number(rest.substr(first + 1, second - first - 1), version.minor) ||
      !read_number(rest.substr(second + 1), version.patch)) {
    return fail();
  }
  return version;
}

}  // namespace veltrane::shell
