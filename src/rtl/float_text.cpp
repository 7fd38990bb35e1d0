/*
 * Turns doubles, and integers that count ten-thousandths, into decimal text with a chosen decimal
 * separator. std::to_chars does the rounding. FloatToText then splits its scientific form into
 * digits and an exponent, and DecimalDigitsToText lays these out in plain or E notation without
 * trailing zeros. The fixed forms keep a set number of places instead, and one of them falls back
 * to the general form when the integer part needs more digits than the precision allows. Overloads
 * without a settings argument read the shared FormatSettings() at the time of the call.
 */
#include "korvane/rtl/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rtl {

namespace {

std::size_t Put(char* out, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

std::size_t PutUnsigned(char* out, unsigned v) {
  auto r = std::to_chars(out, out + 12, v);
  return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace

// Writes to the caller's buffer and returns the length. No terminating NUL is added, so callers
// must build their string from pointer and length.
std::size_t FloatToText(char* out, double v, char decimalSeparator, int precision) {
  if (std::isnan(v)) return Put(out, "NAN");
  if (std::isinf(v)) return Put(out, v > 0 ? "INF" : "-INF");
  if (v == 0) return Put(out, "0");  // also -0
  // The upper limit keeps the digits within digits[20] below, and the lower one keeps precision -
  // 1 from going negative.
  precision = std::clamp(precision, 1, 17);

  // Correctly rounded d.ddd...e+XX with `precision` significant digits.
  char sci[40];
  // 1234.5 with precision 15 gives "1.23450000000000e+03", which the code below splits into the
  // digits 123450000000000 and exp10 3.
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, precision - 1);
  const char* p = sci;
  const char* end = res.ptr;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  char digits[20];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp10 = 0;
  if (p < end) {  // 'e', sign, digits
    ++p;
    bool expNeg = *p == '-';
    ++p;
    for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (expNeg) exp10 = -exp10;
  }
  return DecimalDigitsToText(out, negative, digits, nd, exp10, decimalSeparator, precision);
}

// The digits stand for d.ddd times ten to the power exp10. Trailing zeros go first, so the digit
// count no longer shows the precision: "123450" with exp10 3 becomes 1234.5.
std::size_t DecimalDigitsToText(char* out, bool negative, const char* digits, int nd, int exp10,
                                char decimalSeparator, int precision) {
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  char* o = out;
  if (negative) *o++ = '-';
  const int e = exp10 + 1;  // exponent of the 0.d1d2... form
  // Plain notation covers at most three zeros after the separator and at most `precision` integer
  // digits. 0.000123 has exp10 -4, so e is -3 and it stays plain, while 0.0000123 becomes 1.23E-5.
  // With precision 15, 1e14 is written out in full and 1e15 becomes 1E15.
  if (e >= -3 && e <= precision) {
    if (e <= 0) {
      *o++ = '0';
      *o++ = decimalSeparator;
      for (int i = 0; i < -e; ++i) *o++ = '0';
      std::memcpy(o, digits, static_cast<std::size_t>(nd));
      o += nd;
    } else if (nd <= e) {
      std::memcpy(o, digits, static_cast<std::size_t>(nd));
      o += nd;
      // Puts back the integer zeros that were trimmed above: 1200 arrives as "12" with e 4 and
      // needs two of them.
      for (int i = nd; i < e; ++i) *o++ = '0';
    } else {
      std::memcpy(o, digits, static_cast<std::size_t>(e));
      o += e;
      *o++ = decimalSeparator;
      std::memcpy(o, digits + e, static_cast<std::size_t>(nd - e));
      o += nd - e;
    }
  } else {
    *o++ = digits[0];
    if (nd > 1) {
      *o++ = decimalSeparator;
      std::memcpy(o, digits + 1, static_cast<std::size_t>(nd - 1));
      o += nd - 1;
    }
    *o++ = 'E';
    // A positive exponent is written without a plus sign and without padding: 1E15, not 1E+15.
    if (exp10 < 0) *o++ = '-';
    o += PutUnsigned(o, static_cast<unsigned>(exp10 < 0 ? -exp10 : exp10));
  }
  return static_cast<std::size_t>(o - out);
}

void AppendFloat(std::string& out, double v, char decimalSeparator) {
  char buf[kFloatTextMax];
  out.append(buf, FloatToText(buf, v, decimalSeparator));
}

std::string FloatToStr(double v) { return FloatToStr(v, FormatSettings()); }

std::string FloatToStr(double v, const TFormatSettings& fs) {
  char buf[kFloatTextMax];
  return std::string(buf, FloatToText(buf, v, fs.DecimalSeparator));
}

std::string FloatToStrGeneral(double v, int precision, const TFormatSettings& fs) {
  char buf[kFloatTextMax];
  return std::string(buf, FloatToText(buf, v, fs.DecimalSeparator, precision));
}

// Rounds the exact binary value, not the decimal text it came from: 2.675 is stored slightly below
// that number, so two places give 2.67.
std::string FloatToStrFixed(double v, int decimals, const TFormatSettings& fs) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  decimals = std::clamp(decimals, 0, 40);
  char buf[400];  // 309 integer digits + sign + separator + 40 decimals
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  // A negative value that rounds to zero is written without its sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  // The separator is swapped in last because the zero test above looks for '.'.
  if (auto dot = s.find('.'); dot != std::string::npos) s[dot] = fs.DecimalSeparator;
  return s;
}

// Shows no more than `precision` significant digits. The value is first rounded to that precision,
// and the exponent of the rounded result then decides between the three layouts below.
std::string FloatToStrFixed(double v, int decimals, int precision, const TFormatSettings& fs) {
  if (!std::isfinite(v) || v == 0) return FloatToStrFixed(v, decimals, fs);
  decimals = std::clamp(decimals, 0, 40);
  precision = std::clamp(precision, 1, 17);
  char sci[40];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, precision - 1);
  const char* e = std::find(sci, res.ptr, 'e');
  int exp10 = 0;
  // std::from_chars accepts a minus sign but not a plus sign, so a '+' has to be skipped.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
  const int intDigits = exp10 + 1;
  // 123456 with precision 4 has six integer digits, so it is written as 1.235E5.
  if (intDigits > precision) return FloatToStrGeneral(v, precision, fs);
  // All requested places fit in the precision: 1.5 with two places and precision 15 needs three
  // digits and gives 1.50.
  if (intDigits + decimals <= precision) return FloatToStrFixed(v, decimals, fs);
  // More places than significant digits: the rounded digits, then zeros.
  std::string digits;
  for (const char* p = sci; p < e; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  std::string out = v < 0 ? "-" : "";
  if (intDigits <= 0) {
    out += '0';
    out += fs.DecimalSeparator;
    // 0.00123 with six places and precision 2 has the digits "12" and intDigits -2, so frac grows
    // from "00" to "0012" to "001200". The resize only ever adds zeros, because this branch is
    // reached when decimals is larger than precision - intDigits.
    std::string frac(static_cast<std::size_t>(-intDigits), '0');
    frac += digits;
    frac.resize(static_cast<std::size_t>(decimals), '0');
    out += frac;
  } else {
    out.append(digits, 0, static_cast<std::size_t>(intDigits));
    if (decimals > 0) {
      out += fs.DecimalSeparator;
      // 123.456 with four places and precision 5 is rounded to the digits "12346". The fraction
      // "46" is filled up to "4600", which gives 123.4600.
      std::string frac = digits.substr(static_cast<std::size_t>(intDigits));
      frac.resize(static_cast<std::size_t>(decimals), '0');
      out += frac;
    }
  }
  return out;
}

// raw is the amount times 10000: 12345 gives 1.2345, and -5000 gives -0.5.
std::string CurrToStr(int64_t raw, const TFormatSettings& fs) {
  // The sign is removed in unsigned arithmetic because the lowest int64_t has no positive
  // counterpart and negating it directly would overflow.
  uint64_t u = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  char buf[32];
  char* o = buf;
  if (raw < 0) *o++ = '-';
  o = std::to_chars(o, buf + sizeof buf, u / 10000).ptr;
  unsigned frac = static_cast<unsigned>(u % 10000);
  if (frac != 0) {
    *o++ = fs.DecimalSeparator;
    char f[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10)};
    // frac is not zero here, so the trimming loop meets a nonzero digit before n reaches 0.
    int n = 4;
    while (f[n - 1] == '0') --n;
    std::memcpy(o, f, static_cast<std::size_t>(n));
    o += n;
  }
  return std::string(buf, o);
}

std::string CurrToStr(int64_t raw) { return CurrToStr(raw, FormatSettings()); }

}  // namespace rtl
