#include "json_float.h"

#include <charconv>
#include <cmath>

#include "korvane/rtl/float_text.h"

namespace xjson {

namespace {

constexpr int kPrecision = 15;  // rtl::FloatToText's default

// A decimal number as significant digits d1 d2 ... and the exponent of d1.
struct TDecimal {
  char digits[20];
  int count = 0;
  int exp10 = 0;
  bool negative = false;
};

// The shortest round-trip digits of a finite, non-zero v, read off the scientific form
// ("-d.ddde+XX").
TDecimal ShortestDigits(double v) {
  char text[40];
  const auto res = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  TDecimal d;
  const char* p = text;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  ++p;  // 'e'
  const bool expNegative = *p++ == '-';
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  d.exp10 = expNegative ? -e : e;
  return d;
}

// Rounds d to kPrecision digits. False when the digits dropped are too near one half for
// the rounding of the shortest digits to be that of the exact value. The shortest digits
// lie within half a binary unit of v, and half a unit is at most 2^-53 |v|: with D the two
// leading digits (10..99), in thousandths of a unit of the 15th digit that is under
// 2^-53 * (D + 1) * 10^16 = 1.1102 (D + 1), some 0.012 units for a value starting 1.0 and
// 0.11 for one starting 9.9. The digits dropped (at most two: the shortest digits are at
// most 17) are known exactly.
bool RoundToPrecision(TDecimal& d) {
  if (d.count <= kPrecision) return true;
  const int next = d.digits[kPrecision] - '0';
  const int after = d.count > kPrecision + 1 ? d.digits[kPrecision + 1] - '0' : 0;
  const int dropped = next * 100 + after * 10;  // thousandths of a 15th-digit unit
  const int leading = (d.digits[0] - '0') * 10 + (d.digits[1] - '0');
  const int reach = (leading + 1) * 1111 / 1000 + 1;  // rounded up, with room to spare
  if (dropped >= 500 - reach && dropped <= 500 + reach) return false;
  d.count = kPrecision;
  if (dropped > 500) {
    int i = kPrecision - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {  // 999...9 became 1000...0
      d.digits[0] = '1';
      ++d.exp10;
    }
  }
  return true;
}

}  // namespace

std::size_t DoubleToJsonText(char* out, double v, char decimalSeparator) {
  // Subnormal numbers carry fewer than 53 bits, so their shortest digits may be further
  // from them than the rounding argument allows.
  if (!std::isnormal(v)) return rtl::FloatToText(out, v, decimalSeparator);
  TDecimal d = ShortestDigits(v);
  if (!RoundToPrecision(d)) return rtl::FloatToText(out, v, decimalSeparator);
  return rtl::DecimalDigitsToText(out, d.negative, d.digits, d.count, d.exp10, decimalSeparator, kPrecision);
}

}  // namespace xjson
