/*
 * Validates, repairs, trims and lower-cases UTF-8 one code point at a time through decode, which
 * wraps utf8proc and returns 0 on an ill-formed sequence. Most functions copy ASCII bytes directly
 * and decode only bytes at or above 0x80. to_lower uses utf8proc's one-to-one mapping plus two
 * hand-written cases; its sigma case uses decode_back, is_case_ignorable and is_cased to inspect
 * the neighbouring letters.
 */
#include "core/text/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

namespace veltrane::text {
namespace {

// Decodes one code point at s[i]; returns its length or 0 when the sequence is ill-formed.
size_t decode(std::string_view s, size_t i, char32_t& out) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // utf8proc reports an ill-formed or truncated sequence as a negative length.
  if (n <= 0) return 0;
  out = static_cast<char32_t>(cp);
  return static_cast<size_t>(n);
}

void append_utf8(std::string& out, char32_t cp) {
  // Four bytes hold the longest UTF-8 encoding; utf8proc_encode_char returns how many it wrote.
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The code point that ends just before s[end], or nothing at the start or after a bad byte.
size_t decode_back(std::string_view s, size_t end, char32_t& out) {
  // Steps back over continuation bytes to a lead byte, then requires the sequence there to end
  // exactly at `end`. For a two-byte character at offsets 0 and 1 with end 2: length 1 lands on a
  // continuation byte and is skipped, length 2 decodes to 2 bytes, so 2 is returned.
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    size_t start = end - len;
    if (len < 4 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) continue;
    return decode(s, start, out) == len ? len : 0;
  }
  return 0;
}

// Case_Ignorable: combining marks, format characters, modifier letters and symbols, and the
// apostrophes and word-inner punctuation of the word-break rules.
bool is_case_ignorable(char32_t cp) {
  // These listed code points count before any category lookup.
  switch (cp) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0x5E:
    case 0x60:
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x387:
    case 0x55F:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      break;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return false;
  }
}

// Cased: upper-, lower- and title-case letters and anything else that has a case mapping.
bool is_cased(char32_t cp) {
  auto c = static_cast<utf8proc_int32_t>(cp);
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      // Other categories count when either case mapping changes the code point.
      return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
  }
}

// Final_Sigma: a cased letter comes before (skipping case-ignorables) and none comes after.
bool is_final_sigma(std::string_view s, size_t start, size_t end) {
  char32_t cp;
  bool cased_before = false;
  // The first non-ignorable code point before the sigma decides; a bad byte or the start of the
  // text leaves cased_before false, so a lone capital sigma takes the ordinary form.
  for (size_t i = start; i > 0;) {
    size_t n = decode_back(s, i, cp);
    if (n == 0) break;
    i -= n;
    if (is_case_ignorable(cp)) continue;
    cased_before = is_cased(cp);
    break;
  }
  if (!cased_before) return false;
  // After the sigma, a bad byte or the end of the text counts as nothing cased following, so the
  // form is final.
  for (size_t i = end; i < s.size();) {
    size_t n = decode(s, i, cp);
    if (n == 0) break;
    i += n;
    if (is_case_ignorable(cp)) continue;
    return !is_cased(cp);
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  char32_t cp;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = decode(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  char32_t cp;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    size_t n = decode(bytes, i, cp);
    // Each bad byte becomes one replacement character and the scan moves on by one byte, so two
    // stray continuation bytes give two replacements.
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    size_t n = decode(s, i, cp);
    // Stops at an ill-formed byte as well, which is kept.
    if (n == 0 || !is_white_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Walk forward remembering where the trailing white space run begins.
  size_t end = 0, i = 0;
  char32_t cp;
  while (i < s.size()) {
    size_t n = decode(s, i, cp);
    // An ill-formed byte counts as content. For " a ", trim_start leaves "a ", end becomes 1 after
    // the letter and stays there, giving "a".
    if (n == 0) {
      ++i;
      end = i;
      continue;
    }
    i += n;
    if (!is_white_space(cp)) end = i;
  }
  return s.substr(0, end);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++i;
      continue;
    }
    size_t n = decode(s, i, cp);
    if (n == 0) {
      out.push_back(s[i++]);
      continue;
    }
    // start and i now bracket the code point, the span is_final_sigma looks around.
    size_t start = i;
    i += n;
    if (cp == 0x130) {  // LATIN CAPITAL I WITH DOT ABOVE lower-cases to two code points
      out.append("i\xCC\x87");
      continue;
    }
    if (cp == 0x3A3) {  // GREEK CAPITAL SIGMA: final form at the end of a word
      out.append(is_final_sigma(s, start, i) ? "\xCF\x82" : "\xCF\x83");
      continue;
    }
    // Every other code point takes utf8proc's one-to-one mapping.
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Sizes must match first; bytes outside A to Z, including every byte of a multi-byte character,
  // compare as they are.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return low(x) == low(y);
         });
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

}  // namespace veltrane::text
