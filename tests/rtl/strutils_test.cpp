/*
 * Checks the free string helpers by fixed examples: comparison without regard to case, trimming,
 * number formatting and parsing, splitting and replacing. The tests share no state and can run in
 * any order.
 */
#include "korvane/rtl/strutils.h"

#include <gtest/gtest.h>

namespace {

TEST(StrUtils, CaseInsensitiveHelpers) {
  EXPECT_TRUE(rtl::SameText("tIPCHecker", "TIPChecker"));
  EXPECT_FALSE(rtl::SameText("abc", "abcd"));
  // Case changes touch ASCII letters only, so the bytes of É pass through as they are.
  EXPECT_EQ(rtl::LowerCase("TDateTime-É"), "tdatetime-É");
  EXPECT_EQ(rtl::UpperCase("ab1"), "AB1");
  // StartsText and EndsText take the part to look for first, but ContainsText takes the whole text
  // first.
  EXPECT_TRUE(rtl::StartsText("TOBJECTLIST<", "TObjectList<x>"));
  EXPECT_TRUE(rtl::EndsText(".JSON", "a.json"));
  EXPECT_TRUE(rtl::ContainsText("system.tdatetime", "TDateTime"));
  EXPECT_FALSE(rtl::ContainsText("ab", "abc"));
  EXPECT_EQ(rtl::Trim("\t a b \r\n"), "a b");
}

TEST(StrUtils, Numbers) {
  EXPECT_EQ(rtl::IntToHex(255, 2), "FF");
  EXPECT_EQ(rtl::IntToHex(255, 4), "00FF");
  // The digit count is a minimum: 255 is padded to "00FF" at four, while this value keeps all
  // eight digits at one.
  EXPECT_EQ(rtl::IntToHex(0xFFFFFFFFu, 1), "FFFFFFFF");
  EXPECT_EQ(rtl::IntToStr(INT64_MIN), "-9223372036854775808");
  // A result of -1 is the default handed in, so it marks text refused as a whole: a leading blank,
  // a lone sign, trailing letters, or a value outside int64_t such as one above its maximum.
  struct {
    const char* s;
    int64_t v;
  } const cases[] = {{"42", 42},  {"-42", -42}, {"+7", 7},   {"$1F", 31}, {"0x1f", 31},
                     {"", -1},    {"-", -1},    {"12a", -1}, {" 1", -1},  {"99999999999999999999", -1},
                     {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", -1}};
  for (const auto& c : cases) EXPECT_EQ(rtl::StrToIntDef(c.s, -1), c.v) << c.s;
}

TEST(StrUtils, SplitAndReplace) {
  EXPECT_EQ(rtl::SplitString("a,,b;c", ",;"), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(rtl::SplitString("", ","), std::vector<std::string>{""});
  // Replacement goes left to right without rescanning: the first "aa" becomes "b" and the single
  // "a" left over stays.
  EXPECT_EQ(rtl::StringReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(rtl::StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(rtl::StringReplaceAll("a.b.c", ".", "::"), "a::b::c");
}

}  // namespace
