/*
 * Checks how floating-point and fixed-scale currency values become text: general form, fixed
 * decimals and currency. Most calls pass their settings explicitly; one test changes the
 * process-wide separators through a scope object, whose destructor must put them back before later
 * code formats with the defaults.
 */
#include "korvane/rtl/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FloatCase {
  double value;
  const char* dot;  // with "." as separator; "," gives the same text with ',' in its place
};

// General form keeps 15 significant digits and drops trailing zeros. It switches to an exponent
// when the integer part needs more than 15 digits, as with 1E15, or for small values such as
// 0.00001, while 0.0001 stays plain. Negative zero loses its sign.
const FloatCase kCases[] = {
    {1.5, "1.5"},
    {100, "100"},
    {0.0001, "0.0001"},
    {0.00001, "1E-5"},
    {1e15, "1E15"},
    {1e20, "1E20"},
    {999999999999999.0, "999999999999999"},
    {123456789012345.6, "123456789012346"},
    {0.1 + 0.2, "0.3"},
    {-2.5, "-2.5"},
    {0.0, "0"},
    {-0.0, "0"},
    {1.0 / 3.0, "0.333333333333333"},
    {2.0 / 3.0, "0.666666666666667"},
    {0.000123, "0.000123"},
    {-1.25e-7, "-1.25E-7"},
    {1.5e300, "1.5E300"},
    {9.9999999999999999e14, "1E15"},  // rounds up past 15 digits
    {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    {std::numeric_limits<double>::max(), "1.79769313486232E308"},
    {std::nan(""), "NAN"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

TEST(FloatText, GeneralFormWithEitherSeparator) {
  rtl::TFormatSettings comma;
  comma.DecimalSeparator = ',';
  for (const auto& c : kCases) {
    EXPECT_EQ(rtl::FloatToStr(c.value, rtl::InvariantFormatSettings()), c.dot) << c.dot;
    std::string expected = c.dot;
    for (auto& ch : expected)
      if (ch == '.') ch = ',';
    EXPECT_EQ(rtl::FloatToStr(c.value, comma), expected) << c.dot;
  }
}

TEST(FloatText, FollowsProcessWideSeparatorAndScopeRestoresIt) {
  {
    // The inner block ends the scope's lifetime, so the checks after it see the restored values.
    rtl::TDecimalSeparatorScope scope(',', '.');
    EXPECT_EQ(rtl::FloatToStr(1.5), "1,5");
    EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, '.');
  }
  EXPECT_EQ(rtl::FloatToStr(1.5), "1.5");
  EXPECT_EQ(rtl::FormatSettings().ThousandSeparator, ',');
}

TEST(FloatText, AppendAndSinglePrecision) {
  std::string s = "x=";
  rtl::AppendFloat(s, 0.00001, '.');
  EXPECT_EQ(s, "x=1E-5");
  const auto& fs = rtl::InvariantFormatSettings();
  // Widened to double, the float 0.1 is about 0.10000000149; seven digits hide that tail. The
  // digit count also moves the exponent limit, so 1e7 with its eight integer digits becomes 1E7.
  EXPECT_EQ(rtl::FloatToStrGeneral(static_cast<float>(0.1), 7, fs), "0.1");
  EXPECT_EQ(rtl::FloatToStrGeneral(1e7, 7, fs), "1E7");
}

TEST(FloatText, FixedAndCurrency) {
  rtl::TFormatSettings comma;
  comma.DecimalSeparator = ',';
  const auto& fs = rtl::InvariantFormatSettings();
  EXPECT_EQ(rtl::FloatToStrFixed(3.14159, 2, fs), "3.14");
  EXPECT_EQ(rtl::FloatToStrFixed(3.14159, 2, comma), "3,14");
  EXPECT_EQ(rtl::FloatToStrFixed(2.5, 0, fs), "2");  // round half to even, as printf
  EXPECT_EQ(rtl::FloatToStrFixed(-0.001, 2, fs), "0.00");
  EXPECT_EQ(rtl::FloatToStrFixed(1e300, 1, fs).size(), 303u);
  EXPECT_EQ(rtl::FloatToStrFixed(-std::numeric_limits<double>::infinity(), 2, fs), "-INF");
  // The extra argument limits significant digits before zeros pad the decimals: 1234567.891 at
  // seven digits becomes 1234568, then 1234568.00. This keeps binary noise out of 0.1 + 0.2 at 20
  // decimals.
  EXPECT_EQ(rtl::FloatToStrFixed(1234567.891, 2, 7, fs), "1234568.00");
  EXPECT_EQ(rtl::FloatToStrFixed(0.1 + 0.2, 20, 15, fs), "0.30000000000000000000");
  EXPECT_EQ(rtl::FloatToStrFixed(-0.000123456789, 12, 3, comma), "-0,000123000000");
  EXPECT_EQ(rtl::FloatToStrFixed(3.14159, 2, 15, fs), "3.14");
  // With 21 integer digits against a limit of 15, the general form is used instead.
  EXPECT_EQ(rtl::FloatToStrFixed(1e20, 2, 15, fs), "1E20");
  EXPECT_EQ(rtl::FloatToStrFixed(9.99999999, 3, 3, fs), "10.000");
  // Currency is an integer counting ten-thousandths, so 12345000 is 1234.5. The smallest int64 has
  // no positive counterpart, so simple negation would overflow.
  EXPECT_EQ(rtl::CurrToStr(12345000, fs), "1234.5");
  EXPECT_EQ(rtl::CurrToStr(-1, comma), "-0,0001");
  EXPECT_EQ(rtl::CurrToStr(0, fs), "0");
  EXPECT_EQ(rtl::CurrToStr(std::numeric_limits<int64_t>::min(), fs), "-922337203685477.5808");
}

}  // namespace
