#pragma once
// Date-times as days since 1899-12-30 (local time) with the time of day as fraction, at
// millisecond resolution. Before the epoch the fraction counts away from zero, so -1.25 is
// 1899-12-29 06:00.
//
// Ownership: values only. Threading: the functions keep no state; those that format read the
// process-wide format settings (format_settings.h). Failure: text that is not a date or time
// throws EConvertError; the Try forms return false instead.
#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvane/rtl/format_settings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDateTime {
  double value = 0.0;

  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double v) : value(v) {}
  friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.value <=> b.value; }
  friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.value == b.value; }
};

inline constexpr double kMSecsPerDay = 86400000.0;
inline constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01

TDateTime Now();

// Throw EConvertError for out-of-range parts; the Try forms return false instead.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec = 0);

// Both decode the value rounded to the nearest millisecond, so 23:59:59.9999 is the next day.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday

// Specifiers (case-insensitive): c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm a/p ampm; m or mm right after an hour (or right before
// seconds) is minutes. '/' and ':' stand for the settings' separators; text in single or
// double quotes is copied as it stands.
std::string FormatDateTime(std::string_view pattern, TDateTime dt,
                           const TFormatSettings& fs = FormatSettings());

// Short date and long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

}  // namespace rtl

#pragma GCC visibility pop
