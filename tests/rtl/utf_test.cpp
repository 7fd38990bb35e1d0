#include "korvane/rtl/utf.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rtl
