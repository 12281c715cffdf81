/*
 * Tests the text helpers on raw UTF-8 byte strings: validity checking and lossy repair, trimming
 * and blank checks by the Unicode White_Space property, full Unicode lowercasing, and ASCII-only
 * lowering, comparison and substring helpers. Ill-formed bytes recur as the edge case, and several
 * helpers are shown to pass them through unchanged.
 */
#include "core/text/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::text {
namespace {

TEST(Utf8Validity, AcceptsWellFormedAndRejectsEveryIllFormedShape) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The invalid inputs cover a stray continuation byte, overlong forms of two to four bytes, a
  // surrogate, a code point above the maximum, a truncated sequence and a byte that never starts a
  // sequence.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // lone continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // truncated
      {"ok\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8Validity, LossyConversionReplacesOnlyTheBadBytes) {
  // Literals are split where a letter follows a \x escape, because a hex escape would otherwise
  // absorb a following hex digit such as b or e.
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_utf8_lossy("\xC3\xA9"), "\xC3\xA9");
  // Repairing a surrogate encoding and a lone lead byte still yields text that passes the validity
  // check.
  EXPECT_TRUE(is_valid_utf8(to_utf8_lossy("\xED\xA0\x80 \xC0")));
}

TEST(Trim, RemovesEveryWhiteSpaceCodePointAndNothingElse) {
  // The 25 code points with the White_Space property, as UTF-8.
  const char* white[] = {"\t",           "\n",           "\v",
                         "\f",           "\r",           " ",
                         "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                         "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                         "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                         "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                         "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                         "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                         "\xE3\x80\x80"};
  for (const char* w : white) {
    // The code point is placed on both sides and doubled at the end, so trim must strip repeats
    // while the inner space stays.
    std::string padded = std::string(w) + "x y" + w + w;
    EXPECT_EQ(trim(padded), "x y") << "code point bytes: " << w;
    EXPECT_TRUE(is_blank(std::string(w) + w));
  }
  // Look-alikes without the property stay.
  for (const char* not_white : {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xEF\xBB\xBF"}) {
    std::string padded = std::string(not_white) + "x" + not_white;
    EXPECT_EQ(trim(padded), padded);
    EXPECT_FALSE(is_blank(not_white));
  }
}

TEST(Trim, KeepsInnerWhiteSpaceAndIllFormedBytes) {
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("  a \xC2\xA0 b  "), "a \xC2\xA0 b");
  // An ill-formed byte is not white space, so trimming stops at it and keeps it.
  EXPECT_EQ(trim(" \xFF "), "\xFF");
  // trim_start strips only leading white space, multi-byte sequences included, and keeps the
  // trailing space.
  EXPECT_EQ(trim_start("\xE3\x80\x80 x "), "x ");
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" . "));
}

// to_lower applies the full Unicode mappings, so the result can be longer than the input, and
// sigma depends on the letters around it; ill-formed bytes are copied.
TEST(Lowercase, IsFullUnicodeLowerCasing) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"JDK-17.0.9+9", "jdk-17.0.9+9"},
      {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // ÀÉÎ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"\xE2\x84\xAA", "k"},                                     // KELVIN SIGN
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ: two code points
      {"Stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},  // ß has no lower form
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ: Σ not final
      {"\xCE\xA3", "\xCF\x83"},                  // a lone Σ is not final
      {"A\xCE\xA3.", "a\xCF\x82."},              // final before punctuation
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},  // bad bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Lowercase, AsciiHelpersTouchOnlyAsciiLetters) {
  // ascii_lower changes only A to Z, so the accented capital stays as it is while the Z after it
  // is lowered.
  EXPECT_EQ(ascii_lower("BETA \xC3\x80Z"), "beta \xC3\x80z");
  EXPECT_TRUE(iequals_ascii("BeTa", "beta"));
  // iequals_ascii also compares lengths and folds only ASCII, so a trailing space, or accented
  // letters that differ only in case, give false.
  EXPECT_FALSE(iequals_ascii("beta ", "beta"));
  EXPECT_FALSE(iequals_ascii("\xC3\x80", "\xC3\xA0"));
  EXPECT_TRUE(contains("abc", "b"));
  EXPECT_TRUE(starts_with("abc", "ab"));
  EXPECT_TRUE(ends_with("abc", "bc"));
}

}  // namespace
}  // namespace veltrane::text
