/*
 * Tells folder names from file names and rewrites a stored entry name as a path that cannot climb
 * above the extraction folder.
 */
#include "core/zip/entry_path.hpp"

#include <vector>

namespace veltrane::zip {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_folder_name(std::string_view name) { return !name.empty() && is_separator(name.back()); }

std::optional<std::string> safe_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  if (!name.empty() && is_separator(name[0])) return std::nullopt;

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= runs one more pass after the last separator so the final part is kept; empty parts from
  // "a//b" or from a trailing "/" are skipped.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to pop fails the whole name, so "a/../../b" is rejected at its
      // second "..".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }

  std::string path;
  for (std::string_view part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

}  // namespace veltrane::zip
