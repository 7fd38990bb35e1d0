/*
 * Converts between day-count values and calendar fields, and renders them as text from patterns.
 * The whole part of a value counts days and the size of its fraction gives the time of day, for
 * negative values too. Reading goes through Split, which checks the range and rounds to
 * milliseconds, and then Decode, whose TParts feeds both the decoding functions and Format.
 * Encoding runs the other way and validates each field first. Format calls itself for specifiers
 * that stand for another pattern held in the settings.
 */
#include "korvane/rtl/datetime.h"

#include <cmath>
#include <ctime>

namespace rtl {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr double kMinDate = -693593.0;   // 0001-01-01
constexpr double kMaxDate = 2958466.0;   // 10000-01-01, exclusive

// Civil calendar <-> days since 1970-01-01 (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its very end and January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 = 31, and 1 January gives (153 * 10 + 2) /
  // 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 the year is 1969, era 4, yoe 369 and doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative counts, which keeps doe
  // within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days accumulated so far, so that a plain division by 365 gives the year.
  // For doe 135080 that is (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Whole days since the epoch and milliseconds into that day, rounded to the millisecond.
void Split(TDateTime dt, int64_t& days, int64_t& ms) {
  const double v = dt.value;
  if (!std::isfinite(v) || v < kMinDate || v >= kMaxDate)
    throw EConvertError("Invalid date-time value");
  double whole = std::trunc(v);
  // The sign is dropped because the fraction counts forward within its day: -1.25 is 06:00 on day
  // -1, or 21600000 ms.
  ms = std::llround(std::fabs(v - whole) * kMSecsPerDay);
  days = static_cast<int64_t>(whole);
  // A fraction just under one can round up to a full day: 1.9999999999 gives 86400000 ms and
  // becomes day 2 at midnight, so the hour never reaches 24.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += v < 0 ? -1 : 1;
  }
}

struct TParts {
  int year, month, day, hour, min, sec, msec, dow;  // dow 0 = Sunday
  bool midnight;
};

TParts Decode(TDateTime dt) {
  int64_t days, ms;
  Split(dt, days, ms);
  TParts p{};
  const int64_t unixDays = days - static_cast<int64_t>(kUnixEpochDays);
  CivilFromDays(unixDays, p.year, p.month, p.day);
  // Day 0 was a Thursday, hence the 4. The second modulo keeps earlier days in 0..6: for -5 the
  // first remainder is -1, which becomes 6, a Saturday.
  p.dow = static_cast<int>(((unixDays + 4) % 7 + 7) % 7);
  p.hour = static_cast<int>(ms / 3600000);
  p.min = static_cast<int>(ms / 60000 % 60);
  p.sec = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  p.midnight = ms == 0;
  return p;
}

// The width is a minimum, so longer numbers are printed whole; negative values print as 0. Digits
// are collected last first and then written out backwards.
void PutNum(std::string& out, int v, int width) {
  char buf[12];
  int n = 0;
  unsigned u = v < 0 ? 0u : static_cast<unsigned>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The word must be given in lower case, since just the text is folded. Position at must not exceed
// s.size(), or the unsigned subtraction wraps.
bool StartsNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(s[at + i]) != word[i]) return false;
  return true;
}

// Expects s[i] to be the opening quote. Returns the index after the closing one, or the end of the
// text when the quote is never closed.
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
  const char q = s[i++];
  while (i < s.size() && s[i] != q) ++i;
  return i < s.size() ? i + 1 : i;
}

// Whether the pattern asks for a 12-hour clock.
bool HasAmPm(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\'' || s[i] == '"') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (StartsNoCase(s, i, "am/pm") || StartsNoCase(s, i, "a/p") || StartsNoCase(s, i, "ampm"))
      return true;
    ++i;
  }
  return false;
}

// Whether the next specifier after position i is seconds (so a preceding m is minutes).
bool NextIsSeconds(std::string_view s, std::size_t i) {
  for (; i < s.size(); ++i) {
    char c = Lower(s[i]);
    if (c >= 'a' && c <= 'z') return c == 's';
    if (c == '\'' || c == '"') return false;
  }
  return false;
}

// Walks the pattern, taking a run of one repeated letter as a single specifier whose length picks
// the form. afterHour remembers that the last field was an hour; separators and literals leave it
// set, so the m in "hh:mm" still reads as minutes.
void Format(std::string& out, std::string_view pat, const TParts& p, const TFormatSettings& fs,
            int depth) {
  if (depth > 3) return;  // settings that refer to themselves
  const bool twelve = HasAmPm(pat);
  bool afterHour = false;
  std::size_t i = 0;
  while (i < pat.size()) {
    const char raw = pat[i];
    const char c = Lower(raw);
    if (raw == '\'' || raw == '"') {
      std::size_t end = SkipQuoted(pat, i);
      // Drops the closing quote if there is one; an unclosed quote copies everything up to the end
      // of the pattern.
      std::size_t stop = end > i + 1 && end <= pat.size() && pat[end - 1] == raw ? end - 1 : end;
      out.append(pat.substr(i + 1, stop - i - 1));
      i = end;
      continue;
    }
    std::size_t n = 1;
    if (c >= 'a' && c <= 'z')
      while (i + n < pat.size() && Lower(pat[i + n]) == c) ++n;
    switch (c) {
      case 'c':
        Format(out, fs.ShortDateFormat, p, fs, depth + 1);
        // At exactly midnight the time is left out and the date stands alone.
        if (!p.midnight) {
          out += ' ';
          Format(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        afterHour = false;
        // Steps one character, not n, so each c in a run is expanded by itself.
        i += 1;
        continue;
      case 'd':
        if (n == 1 || n == 2)
          PutNum(out, p.day, static_cast<int>(n));
        else if (n == 3)
          out += fs.ShortDayNames[static_cast<std::size_t>(p.dow)];
        else if (n == 4)
          out += fs.LongDayNames[static_cast<std::size_t>(p.dow)];
        else if (n == 5)
          Format(out, fs.ShortDateFormat, p, fs, depth + 1);
        else
          Format(out, fs.LongDateFormat, p, fs, depth + 1);
        afterHour = false;
        break;
      case 'y':
        if (n <= 2)
          PutNum(out, p.year % 100, 2);
        else
          PutNum(out, p.year, 4);
        afterHour = false;
        break;
      case 'm':
        // Minutes if an hour came just before or seconds come next, otherwise the month: "hh:mm"
        // and "mm:ss" give minutes, "mm/yyyy" gives the month.
        if (n <= 2 && (afterHour || NextIsSeconds(pat, i + n)))
          PutNum(out, p.min, static_cast<int>(n));
        else if (n <= 2)
          PutNum(out, p.month, static_cast<int>(n));
        else if (n == 3)
          out += fs.ShortMonthNames[static_cast<std::size_t>(p.month - 1)];
        else
          out += fs.LongMonthNames[static_cast<std::size_t>(p.month - 1)];
        afterHour = false;
        break;
      case 'h': {
        int h = p.hour;
        // On a 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        PutNum(out, h, n >= 2 ? 2 : 1);
        afterHour = true;
        break;
      }
      case 'n':
        PutNum(out, p.min, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        PutNum(out, p.sec, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        // One or two z print without padding and three or more pad to three digits: 7 ms gives "7"
        // or "007".
        PutNum(out, p.msec, n >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case 't':
        Format(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
        afterHour = false;
        break;
      case 'a':
        if (StartsNoCase(pat, i, "am/pm")) {
          // The letters are copied from the pattern, which preserves their case: at 15:00 "AM/PM"
          // yields "PM", taken from offset 3. As n counted just the first letter, it is set to the
          // length of the whole marker.
          out.append(pat.substr(p.hour < 12 ? i : i + 3, 2));
          n = 5;
        } else if (StartsNoCase(pat, i, "a/p")) {
          out += pat[p.hour < 12 ? i : i + 2];
          n = 3;
        } else if (StartsNoCase(pat, i, "ampm")) {
          out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
          n = 4;
        } else {
          out.append(pat.substr(i, n));
        }
        break;
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      default:
        out.append(pat.substr(i, n));
        break;
    }
    i += n;
  }
}

}  // namespace

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The offset from UTC is asked of the time zone once a minute per thread: localtime_r
  // takes a process-wide lock, and the logger stamps every message it counts.
  thread_local time_t cachedMinute = -1;
  thread_local long cachedOffset = 0;
  time_t minute = ts.tv_sec / 60;
  if (minute != cachedMinute) {
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    cachedOffset = tm.tm_gmtoff;
    cachedMinute = minute;
  }
  int64_t localMs = (static_cast<int64_t>(ts.tv_sec) + cachedOffset) * 1000 + ts.tv_nsec / 1000000;
  // Rounds down so that msOfDay stays non-negative before 1970: -1 ms gives day -1 and 86399999
  // ms.
  int64_t day = localMs >= 0 ? localMs / 86400000 : (localMs - 86399999) / 86400000;
  int64_t msOfDay = localMs - day * 86400000;
  return TDateTime(static_cast<double>(day) + kUnixEpochDays + static_cast<double>(msOfDay) / kMSecsPerDay);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The month is checked before DaysInMonth runs, because that function indexes its table with m -
  // 1. On failure out is left untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  out.value = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                static_cast<unsigned>(day))) +
              kUnixEpochDays;
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    return false;
  // 06:00 becomes 21600000 ms, a quarter of a day, so 0.25.
  out.value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime dt;
  if (!TryEncodeDate(year, month, day, dt)) throw EConvertError("Invalid argument to date encode");
  return dt;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime dt;
  if (!TryEncodeTime(hour, min, sec, msec, dt))
    throw EConvertError("Invalid argument to time encode");
  return dt;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const double d = EncodeDate(year, month, day).value;
  const double t = EncodeTime(hour, min, sec, msec).value;
  // Before day zero the time is subtracted, matching how Split reads the fraction: day -1 at 06:00
  // is -1.25, where adding would give -0.75 and decode as day 0 at 18:00.
  return TDateTime(d >= 0 ? d + t : d - t);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  TParts p = Decode(dt);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  TParts p = Decode(dt);
  hour = p.hour;
  min = p.min;
  sec = p.sec;
  msec = p.msec;
}

// Numbers the days from 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime dt) { return Decode(dt).dow + 1; }

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs) {
  const TParts p = Decode(dt);
  std::string out;
  out.reserve(pattern.size() + 16);
  Format(out, pattern, p, fs, 0);
  return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime("c", dt, fs);
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, dt, fs);
}

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, dt, fs);
}

}  // namespace rtl
