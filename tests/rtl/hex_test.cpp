/*
 * Exercises hexadecimal conversion in both directions: numbers, byte runs and UTF-16 escapes
 * written as text, and the same forms parsed back. The append helpers extend a string owned by the
 * caller, so the tests seed it with a prefix or clear it between uses. The parsers return an
 * optional, which keeps rejected input apart from a valid zero. Failure messages in the table
 * tests print the input, because one loop serves many cases.
 */
#include "korvane/rtl/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtl {
namespace {

TEST(Hex, WritesFixedAndMinimalWidths) {
  struct Case {
    std::uint64_t v;
    // In fixed mode this is the exact width: 0x123456 with 4 gives "3456". In minimal mode it is a
    // lower bound held between 1 and 16, so 0xABC with -3 gives "abc" and 0x1 with 40 gives
    // sixteen digits.
    int digits;
    bool minimal;  // AppendHexMin rather than AppendHex
    THexCase letters;
    const char* out;
  };
  const Case cases[] = {
      {0xAB, 2, false, THexCase::Upper, "AB"},
      {0xAB, 2, false, THexCase::Lower, "ab"},
      {0x1F, 4, false, THexCase::Upper, "001F"},
      {0x123456, 4, false, THexCase::Upper, "3456"},  // only the low digits asked for
      {0xFF102030, 6, false, THexCase::Upper, "102030"},
      {0xFFFFFFFFFFFFFFFF, 16, false, THexCase::Upper, "FFFFFFFFFFFFFFFF"},
      {0x5, 0, false, THexCase::Upper, ""},
      {0, 1, true, THexCase::Upper, "0"},
      {0, 0, true, THexCase::Upper, "0"},  // at least one digit
      {0xFF, 4, true, THexCase::Upper, "00FF"},
      {0xFFFFFFFF, 1, true, THexCase::Upper, "FFFFFFFF"},  // as many as it needs
      {0x1, 40, true, THexCase::Upper, "0000000000000001"},  // never wider than 16
      {0xABC, -3, true, THexCase::Lower, "abc"},
  };
  for (const Case& c : cases) {
    // The seed must survive each call, which shows that the helpers append and do not overwrite.
    std::string out = "<";
    if (c.minimal) AppendHexMin(out, c.v, c.digits, c.letters);
    else AppendHex(out, c.v, c.digits, c.letters);
    EXPECT_EQ(out, std::string("<") + c.out)
        << std::hex << c.v << std::dec << " digits " << c.digits << (c.minimal ? " minimal" : " fixed");
  }
}

TEST(Hex, WritesBytesAndEscapes) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA0, 0xFF};
  std::string s;
  AppendHexBytes(s, bytes);
  EXPECT_EQ(s, "000FA0FF");
  s.clear();
  AppendHexBytes(s, bytes, THexCase::Lower, " ");
  EXPECT_EQ(s, "00 0f a0 ff");
  s = "x";
  // Separators go only between bytes, so empty input adds nothing.
  AppendHexBytes(s, {}, THexCase::Upper, " ");
  EXPECT_EQ(s, "x");

  s.clear();
  AppendUnicodeEscape(s, 0x1F);
  // Half of a surrogate pair is escaped by itself: the function takes one UTF-16 unit, not a whole
  // character.
  AppendUnicodeEscape(s, 0xD83D);
  AppendUnicodeEscape(s, 0xabcd, THexCase::Lower);
  EXPECT_EQ(s, "\\u001F\\uD83D\\uabcd");
  char buf[kUnicodeEscapeSize];
  // The result points one past the last character written.
  EXPECT_EQ(PutUnicodeEscape(buf, 0xE9) - buf, static_cast<std::ptrdiff_t>(kUnicodeEscapeSize));
  // The length is passed explicitly because the six characters fill the buffer and leave no
  // terminator.
  EXPECT_EQ(std::string(buf, sizeof buf), "\\u00E9");
}

TEST(Hex, ParsesDigitsAndReportsFailure) {
  struct Case {
    const char* text;
    // Sixteen digits fill 64 bits. The 17-digit row is 2^64, which would wrap to 0 if it were
    // accepted.
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"aF", 0xAF},
      {"Ff", 0xFF},
      {"0123456789abcdef", 0x0123456789ABCDEF},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
      {"", std::nullopt},
      {"10000000000000000", std::nullopt},  // 17 digits
      {"12G4", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"0x1", std::nullopt},
      {"/", std::nullopt},  // just below '0'
      {":", std::nullopt},  // just above '9'
      {"@", std::nullopt},  // just below 'A'
      {"g", std::nullopt},  // just above 'f'
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(Hex, ParsesEscapeDigitsInPlace) {
  struct Case {
    const char* text;
    // Index of the first of four digits, just past the backslash and the u. Text after them is
    // ignored; an index beyond the end gives no value.
    std::size_t at;
    std::optional<char32_t> unit;
  };
  const Case cases[] = {
      {"\\u00e9", 2, 0xE9},   {"\\uD83Dx", 2, 0xD83D}, {"\\u00e", 2, std::nullopt},
      {"\\u00eZ", 2, std::nullopt}, {"ab", 3, std::nullopt}, {"abcd", 0, 0xABCD},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseUnicodeEscapeDigits(c.text, c.at), c.unit) << '"' << c.text << "\" at " << c.at;
}

TEST(Hex, ParsesBytePairs) {
  struct Case {
    const char* text;
    // Empty text is a success with no bytes, unlike nullopt.
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"", std::vector<std::uint8_t>{}},
      {"00ff7A", std::vector<std::uint8_t>{0x00, 0xFF, 0x7A}},
      {"0", std::nullopt},    // odd length
      {"0g", std::nullopt},   // not a digit
      {"00 1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHexBytes(c.text), c.bytes) << '"' << c.text << '"';
}

}  // namespace
}  // namespace rtl
