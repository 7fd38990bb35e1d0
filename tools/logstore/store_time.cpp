#include "store_time.h"

#include <chrono>
#include <ctime>

#include "korvane/rtl/datetime.h"

namespace logstore {

namespace {

// Reads exactly `width` digits at `pos`.
bool Digits(std::string_view s, size_t& pos, size_t width, int& out) {
  // On failure the position stays where it was.
  if (pos + width > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Fractional seconds after the point, as microseconds (digits past the sixth are ignored).
bool Fraction(std::string_view s, size_t& pos, int64_t& us) {
  size_t start = pos;
  int64_t scale = 100000;
  us = 0;
  // The scale reaches zero after six digits, so further ones are consumed but add nothing: ".25"
  // gives 200000 + 50000 = 250000.
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10) us += (s[pos] - '0') * scale;
  return pos > start;
}

// A zone at the end: true with `offsetMin` (minutes east of UTC) when there is one.
bool Zone(std::string_view s, size_t& pos, bool& hasZone, int& offsetMin) {
  hasZone = false;
  offsetMin = 0;
  // No zone is still a success; hasZone tells the caller to take the time as local.
  if (pos == s.size()) return true;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    hasZone = true;
    return ++pos == s.size();
  }
  if (s[pos] != '+' && s[pos] != '-') return false;
  int sign = s[pos++] == '-' ? -1 : 1;
  int h = 0, m = 0;
  if (!Digits(s, pos, 2, h) || !Expect(s, pos, ':') || !Digits(s, pos, 2, m) || h > 23 || m > 59) return false;
  hasZone = true;
  // "-05:30" gives -(5 * 60 + 30) = -330.
  offsetMin = sign * (h * 60 + m);
  return pos == s.size();
}

}  // namespace

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

double LocalDays(int64_t unixUs) {
  constexpr int64_t UsPerDay = 86400LL * 1000000;
  const int64_t seconds = unixUs >= 0 ? unixUs / 1000000 : (unixUs - 999999) / 1000000;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  const int64_t offsetUs = localtime_r(&t, &local) ? int64_t{local.tm_gmtoff} * 1000000 : 0;
  // Whole days plus the time of day, as rtl's times are made: a time of whole milliseconds
  // comes out as the very number rtl::EncodeDateTime gives for it.
  const int64_t localUs = unixUs + offsetUs;
  const int64_t day = localUs >= 0 ? localUs / UsPerDay : (localUs - UsPerDay + 1) / UsPerDay;
  return static_cast<double>(day) + rtl::kUnixEpochDays +
         static_cast<double>(localUs - day * UsPerDay) / static_cast<double>(UsPerDay);
}

bool ParseIsoTime(std::string_view s, int64_t& unixUs) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t fraction = 0;
  if (!Digits(s, pos, 4, year) || !Expect(s, pos, '-') || !Digits(s, pos, 2, month) || !Expect(s, pos, '-') ||
      !Digits(s, pos, 2, day))
    return false;
  // A date alone skips this block and means midnight.
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
    ++pos;
    if (!Digits(s, pos, 2, hour) || !Expect(s, pos, ':') || !Digits(s, pos, 2, minute)) return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!Digits(s, pos, 2, second)) return false;
      if (pos < s.size() && s[pos] == '.' && !Fraction(s, ++pos, fraction)) return false;
    }
  }
  bool hasZone;
  int offsetMin;
  // Zone succeeds only at the end of the text, so trailing characters are refused here.
  if (!Zone(s, pos, hasZone, offsetMin)) return false;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // Catches days the month lacks, such as 30 February, which mktime would silently roll into
  // March.
  if (!date.ok()) return false;
  if (hasZone) {
    // Local time minus its offset is UTC: 12:00+02:00 becomes 12 hours plus (0 - 120) minutes,
    // 10:00.
    auto t = sys_days(date) + hours(hour) + minutes(minute - offsetMin) + seconds(second);
    unixUs = duration_cast<microseconds>(t.time_since_epoch()).count() + fraction;
    return true;
  }
  std::tm local{};
  // tm counts years from 1900 and months from 0.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // as the zone's rules say for that day
  std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return false;
  unixUs = static_cast<int64_t>(t) * 1000000 + fraction;
  return true;
}

}  // namespace logstore
