/*
 * Checks the conversions between calendar fields, a date-time held as a floating-point day count,
 * and text. Encoding builds the number, decoding splits it again, and formatting renders it from a
 * pattern plus a settings object. Tests that compare text pass their settings explicitly, so
 * process-wide separators cannot change the result.
 */
#include "korvane/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rtl::EncodeDateTime;
using rtl::FormatDateTime;

TEST(DateTime, EncodeDecodeRoundTrip) {
  // Day 0 is 30 December 1899; the whole part counts days and the fraction is the time of day.
  // Before day 0 the fraction still grows away from zero: 29 December at 06:00 is day -1 plus a
  // quarter, stored as -1.25 and not -0.75.
  EXPECT_EQ(rtl::EncodeDate(1899, 12, 30).value, 0.0);
  EXPECT_EQ(rtl::EncodeDate(1970, 1, 1).value, 25569.0);
  EXPECT_EQ(rtl::EncodeDate(2000, 2, 29).value, 36585.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0).value, -1.25);

  // Covers years 1 and 9999, a time before day 0, and 1 March 1900, which directly follows 28
  // February because 1900 was no leap year.
  struct {
    int y, mo, d, h, mi, s, ms;
  } const cases[] = {{2024, 2, 29, 23, 59, 59, 999}, {1, 1, 1, 0, 0, 0, 0},
                     {9999, 12, 31, 12, 0, 0, 1},    {1899, 12, 29, 6, 30, 0, 500},
                     {1900, 3, 1, 0, 0, 0, 0},       {2026, 12, 16, 14, 3, 12, 7}};
  for (const auto& c : cases) {
    auto dt = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    int y, mo, d, h, mi, s, ms;
    rtl::DecodeDate(dt, y, mo, d);
    rtl::DecodeTime(dt, h, mi, s, ms);
    EXPECT_EQ((std::tuple{y, mo, d, h, mi, s, ms}),
              (std::tuple{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}));
  }
}

TEST(DateTime, RoundsToMillisecondAcrossMidnight) {
  // This lies about 0.86 microseconds before midnight, so rounding to milliseconds carries into
  // the day, month and year. Both decoders must round alike; a truncating date part would pair 31
  // December with 00:00:00.000.
  rtl::TDateTime almost(rtl::EncodeDate(2024, 12, 31).value + 0.99999999999);
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDate(almost, y, mo, d);
  rtl::DecodeTime(almost, h, mi, s, ms);
  EXPECT_EQ((std::tuple{y, mo, d, h, mi, s, ms}), (std::tuple{2025, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, InvalidInputIsAClearError) {
  rtl::TDateTime dt;
  EXPECT_FALSE(rtl::TryEncodeDate(2023, 2, 29, dt));
  EXPECT_FALSE(rtl::TryEncodeTime(24, 0, 0, 0, dt));
  EXPECT_THROW(rtl::EncodeDate(2023, 13, 1), rtl::EConvertError);
  EXPECT_THROW(rtl::EncodeTime(1, 60, 0), rtl::EConvertError);
  EXPECT_THROW(FormatDateTime("yyyy", rtl::TDateTime(NAN)), rtl::EConvertError);
  EXPECT_THROW(rtl::DateTimeToStr(rtl::TDateTime(1e300)), rtl::EConvertError);
}

TEST(DateTime, FormatPatterns) {
  const auto& en = rtl::InvariantFormatSettings();
  const auto afternoon = EncodeDateTime(2024, 3, 5, 14, 3, 7, 45);
  const auto morning = EncodeDateTime(2024, 11, 25, 0, 9, 0, 0);
  // A month code next to hours or seconds means minutes. One z prints 45 milliseconds unpadded,
  // zzz gives 045, and c leaves out the time at exact midnight.
  struct {
    const char* pattern;
    rtl::TDateTime dt;
    const char* expected;
  } const cases[] = {
      {"M/d/yyyy h:mm:ss AMPM.zzz", afternoon, "3/5/2024 2:03:07 PM.045"},
      {"dd/mm/yy hh:nn:ss.z", afternoon, "05/03/24 14:03:07.45"},
      {"ddd dddd mmm mmmm", afternoon, "Tue Tuesday Mar March"},
      {"yyyy-mm-dd'T'hh:nn:ss", afternoon, "2024-03-05T14:03:07"},
      {"h:mm am/pm", afternoon, "2:03 pm"},
      {"h:mm AM/PM", morning, "12:09 AM"},
      {"h a/p", morning, "12 a"},
      {"mm:ss", afternoon, "03:07"},  // minutes: seconds follow
      {"\"at\" h", afternoon, "at 14"},
      {"c", afternoon, "3/5/2024 2:03:07 PM"},
      {"c", rtl::EncodeDate(2024, 3, 5), "3/5/2024"},
      {"ddddd", afternoon, "3/5/2024"},
      {"dddddd", afternoon, "Tuesday, March 5, 2024"},
      {"t | tt", afternoon, "2:03 PM | 2:03:07 PM"},
      {"'unterminated", afternoon, "unterminated"},
      {"", afternoon, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, c.dt, en), c.expected) << c.pattern;
}

TEST(DateTime, SeparatorsAndNamesComeFromSettings) {
  rtl::TFormatSettings de;
  // The slash and colon in a pattern are placeholders replaced by these separators. Month names
  // are indexed from zero, so 2 is March.
  de.DateSeparator = '.';
  de.TimeSeparator = '-';
  de.ShortDateFormat = "d/M/yyyy";
  de.LongTimeFormat = "hh:nn:ss";
  de.LongMonthNames[2] = "März";
  const auto dt = EncodeDateTime(2024, 3, 5, 14, 3, 7, 0);
  EXPECT_EQ(rtl::DateTimeToStr(dt, de), "5.3.2024 14-03-07");
  EXPECT_EQ(rtl::DateToStr(dt, de), "5.3.2024");
  EXPECT_EQ(rtl::TimeToStr(dt, de), "14-03-07");
  EXPECT_EQ(FormatDateTime("mmmm", dt, de), "März");
}

TEST(DateTime, SelfReferringSettingsTerminate) {
  rtl::TFormatSettings odd;
  // Both ddddd and c expand to the short date format, which here contains them again. Expansion
  // has to stop by itself; the resulting text is left open.
  odd.ShortDateFormat = "ddddd c";
  EXPECT_NO_THROW(rtl::DateToStr(rtl::EncodeDate(2024, 1, 1), odd));
}

TEST(DateTime, NowIsTodayAndOrdered) {
  auto a = rtl::Now();
  auto b = rtl::Now();
  EXPECT_LE(a, b);
  EXPECT_GT(a.value, rtl::EncodeDate(2020, 1, 1).value);
  EXPECT_EQ(rtl::DayOfWeek(rtl::EncodeDate(1899, 12, 30)), 7);  // a Saturday
}

}  // namespace
