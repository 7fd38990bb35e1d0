#pragma once
// Process-wide number and date format settings (en-US defaults), changeable by the
// program and by tests, plus a frozen en-US copy for texts that must not follow them.
// Threading: not guarded. The program sets them at start-up, before other threads format,
// and nothing switches them for the length of an operation: a save or load carries its own
// separator instead (the JSON writer and reader), so other threads always see the
// program's choice.
//
// Ownership: one process-wide instance, kept until the process ends. Failure: nothing here
// fails.
#include <array>
#include <string>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Index 0 is January / Sunday.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The process-wide settings (see the threading note above).
TFormatSettings& FormatSettings();

// en-US; never changes.
const TFormatSettings& InvariantFormatSettings();

// Sets the process-wide decimal and thousands separators for a scope and restores the
// previous ones on exit, also when an exception leaves the scope. Meant for a program or a
// test that chooses its locale while no other thread formats; never for one operation
// among others.
class TDecimalSeparatorScope {
 public:
  explicit TDecimalSeparatorScope(char decimalSeparator, char thousandSeparator = ',');
  ~TDecimalSeparatorScope();
  TDecimalSeparatorScope(const TDecimalSeparatorScope&) = delete;
  TDecimalSeparatorScope& operator=(const TDecimalSeparatorScope&) = delete;

 private:
  char oldDecimal_;
  char oldThousand_;
};

}  // namespace rtl

#pragma GCC visibility pop
