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
// the rounding of the shortest digits to be that of the exact value: these differ from v
// by at most half a binary unit of a normal double, under 0.12 units of the 15th decimal
// digit.
bool RoundToPrecision(TDecimal& d) {
  if (d.count <= kPrecision) return true;
  const int next = d.digits[kPrecision] - '0';
  const int after = d.count > kPrecision + 1 ? d.digits[kPrecision + 1] - '0' : 0;
  const int dropped = next * 10 + after;  // hundredths of a 15th-digit unit
  if (dropped >= 38 && dropped <= 62) return false;
  d.count = kPrecision;
  if (dropped > 62) {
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
