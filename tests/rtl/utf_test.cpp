#include "korvane/rtl/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rtl {
namespace {

struct DecodeCase {
  std::string in;
  std::u32string out;
};

TEST(Utf, DecodeTable) {
  const DecodeCase cases[] = {
      {"A", U"A"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xEF\xBF\xBD", U"\uFFFD"},
      // Every byte that does not start a well-formed sequence is one U+FFFD.
      {"\xFF", U"\uFFFD"},
      {"\x80", U"\uFFFD"},
      {"\xC3", U"\uFFFD"},
      {"\xC3" "A", U"\uFFFDA"},
      {"\xC0\x80", U"\uFFFD\uFFFD"},            // overlong
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},  // cut
  };
  for (const auto& c : cases) {
    std::u32string got;
    std::size_t pos = 0;
    while (pos < c.in.size()) got += DecodeUtf8(c.in, pos);
    EXPECT_EQ(got, c.out) << c.in;
  }
}

TEST(Utf, EncodeAndValidate) {
  std::string s;
  AppendUtf8(s, U'\u00E9');
  AppendUtf8(s, U'\U0001F600');
  AppendUtf8(s, 0xD800);    // a surrogate is not a character
  AppendUtf8(s, 0x110000);  // beyond Unicode
  EXPECT_EQ(s, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(IsValidUtf8(s));
  EXPECT_FALSE(IsValidUtf8("a\xFF"));
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(SanitizeUtf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(Utf, Utf16BothWays) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  const char16_t loneHigh[] = {u'x', 0xD83D, u'y', 0};
  const char16_t loneLow[] = {0xDE00, 0};
  const char16_t reversed[] = {0xDE00, 0xD83D, 0};
  EXPECT_EQ(Utf16ToUtf8(loneHigh), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf16ToUtf8(loneLow), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(CombineSurrogates(0xD83D, 0xDE00), U'\U0001F600');
}

// The joiner is what every \u decoder uses: units arrive one at a time and other text may
// come between runs of them (Flush), so a pair split by other text is two lone halves.
TEST(Utf, JoinerPairsOnlyAdjacentSurrogates) {
  struct Case {
    std::u32string units;  // U'|' stands for a Flush between units
    std::string out;
  };
  const Case cases[] = {
      {U"a\u00E9", "a\xC3\xA9"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD83D}, "\xEF\xBF\xBD"},                                   // high at the end
      {{0xDE00}, "\xEF\xBF\xBD"},                                   // lone low
      {{0xD83D, U'x'}, "\xEF\xBF\xBDx"},                            // high then a character
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high pairs
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},               // reversed
      {{0xD83D, U'|', 0xDE00}, "\xEF\xBF\xBD|\xEF\xBF\xBD"},        // text between the halves
      {{0xFFFD}, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    TUtf16Joiner units(out);
    for (char32_t u : c.units) {
      if (u == U'|') {
        units.Flush();
        out += '|';
      } else {
        units.Unit(u);
      }
    }
    units.Flush();
    std::string shown;
    for (char32_t u : c.units) shown += std::to_string(static_cast<unsigned long>(u)) + " ";
    EXPECT_EQ(out, c.out) << "units " << shown;
  }
}

TEST(Utf, ToUtf16Units) {
  struct Case {
    char32_t cp;
    std::u16string units;
  };
  const Case cases[] = {
      {U'A', u"A"},
      {0xFFFF, u"\uFFFF"},
      {0x10000, {0xD800, 0xDC00}},
      {0x10FFFF, {0xDBFF, 0xDFFF}},
      {0xD800, u"\uFFFD"},
      {0x110000, u"\uFFFD"},
  };
  for (const Case& c : cases) {
    char16_t units[2];
    const int n = ToUtf16(c.cp, units);
    EXPECT_EQ(std::u16string(units, static_cast<std::size_t>(n)), c.units) << std::hex << static_cast<unsigned long>(c.cp);
  }
}

TEST(Utf, PrefixLengthKeepsCharactersWhole) {
  struct Case {
    std::string text;
    std::size_t max;
    std::size_t length;
  };
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"a\xC3\xA9", 2, 1},           // inside a two-byte character
      {"a\xC3\xA9", 3, 3},
      {"\xF0\x9F\x98\x80z", 3, 0},  // the first character does not fit
      {"\xF0\x9F\x98\x80z", 4, 4},
      {"\x80\x80\x80", 2, 0},        // continuation bytes only
      {"", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8PrefixLength(c.text, c.max), c.length) << c.text.size() << " bytes, max " << c.max;
}

TEST(Utf, SingleCodePoint) {
  struct Case {
    std::string text;
    std::optional<char32_t> cp;
  };
  const Case cases[] = {
      {"A", U'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xEF\xBF\xBD", 0xFFFD},  // U+FFFD written out is a character
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"", std::nullopt},
      {"AB", std::nullopt},
      {"\xFF", std::nullopt},       // a bad byte is not U+FFFD
      {"\xC3", std::nullopt},       // cut
      {"\xC0\x80", std::nullopt},  // overlong
      {"\xED\xA0\x80", std::nullopt},  // surrogate
      {"\xC3\xA9" "A", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (unsigned char b : c.text) shown += std::to_string(b) + " ";
    EXPECT_EQ(SingleCodePoint(c.text), c.cp) << "bytes " << shown;
  }
}

}  // namespace
}  // namespace rtl
