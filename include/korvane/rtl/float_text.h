#pragma once
// Number-to-text conversions in the general format of this run time: at most 15
// significant digits, trailing zeros dropped, fixed notation for decimal exponents -3..15
// (value written as 0.d1d2... x 10^e) and "1E-5" / "1E20" style otherwise.
//
// Threading: pure functions, safe on any thread (the decimal separator is an argument, never
// the process-wide setting read behind the caller's back). Failure: nothing throws; text that
// is not a number gives false from the Try forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvane/rtl/format_settings.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

// Room needed by FloatToText for any double at any precision up to 17.
inline constexpr std::size_t kFloatTextMax = 32;

// Writes the general form of v into out (at least kFloatTextMax bytes) and returns its
// length. No allocation; the JSON writer uses this per number.
std::size_t FloatToText(char* out, double v, char decimalSeparator, int precision = 15);

// The general form of a decimal number given as its significant digits d1 d2 ... (at most
// `precision` of them; trailing zeros are dropped) and the decimal exponent of d1: what FloatToText writes once it has the digits. For writers that find the digits
// their own way. Returns the length written to out (at least kFloatTextMax bytes).
std::size_t DecimalDigitsToText(char* out, bool negative, const char* digits, int count, int exp10,
                                char decimalSeparator, int precision = 15);

// Appends the general form of v to out.
void AppendFloat(std::string& out, double v, char decimalSeparator);

std::string FloatToStr(double v);  // process-wide settings
std::string FloatToStr(double v, const TFormatSettings& fs);

// General form with another number of significant digits (7 for single precision).
std::string FloatToStrGeneral(double v, int precision, const TFormatSettings& fs);

// "%.Nf"-style fixed notation with the settings' decimal separator; decimals is clamped
// to 0..40. NaN and the infinities give "NAN", "INF", "-INF".
std::string FloatToStrFixed(double v, int decimals, const TFormatSettings& fs);

// Fixed notation with `decimals` decimals but at most `precision` significant digits, the
// digits past them written as zeros: (1234567.891, 2, 7) gives "1234568.00". A value whose
// integer part has more than `precision` digits is written in the general form.
std::string FloatToStrFixed(double v, int decimals, int precision, const TFormatSettings& fs);

// Currency is a 64-bit count of 1/10000 units; written with up to four decimals,
// trailing zeros dropped.
std::string CurrToStr(int64_t raw, const TFormatSettings& fs);
std::string CurrToStr(int64_t raw);

}  // namespace rtl

#pragma GCC visibility pop
