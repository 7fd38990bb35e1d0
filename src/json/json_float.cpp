#include "json_float.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

// Powers of ten held exactly by the x87 extended format (64-bit significand: 5^27 < 2^63).
constexpr long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                  1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
constexpr int kMaxPow10 = 27;

// The 15 correctly rounded significant digits of a normal v by one extended-precision
// multiplication or division by an exact power of ten: |v| scaled to [10^14, 10^15) is off
// by at most 2^-64 of itself, under 0.00006, so its nearest integer is that of the exact
// product unless the fraction lies within 0.001 of one half (an exact tie among them). False
// for such numbers, for magnitudes whose power of ten is not exact, and where the extended
// format is not there; the caller then takes another way.
bool ScaledDigits(double v, TDecimal& d) {
  if constexpr (sizeof(long double) < 10 || std::numeric_limits<long double>::digits < 64) {
    return false;
  } else {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    int e10 = (e2 * 78913) >> 18;  // floor(e2 * log10(2)): |v| >= 10^e10, and < 10^(e10 + 2)
    const long double a = std::fabs(static_cast<long double>(v));
    for (int attempt = 0; attempt < 2; ++attempt, ++e10) {
      const int k = kPrecision - 1 - e10;
      if (k > kMaxPow10 || k < -kMaxPow10) return false;
      const long double t = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
      if (t >= 1e15L) continue;  // the first guess of e10 was one short
      if (t < 1e14L) return false;  // not reached: e10 is never guessed too high
      const long double whole = std::floor(t);
      const long double frac = t - whole;
      if (frac > 0.499L && frac < 0.501L) return false;
      std::uint64_t n = static_cast<std::uint64_t>(whole) + (frac > 0.5L ? 1 : 0);
      int exp10 = e10;
      if (n == 1000000000000000ull) {  // 999...9.5 and above rounds to the next power
        n /= 10;
        ++exp10;
      }
      for (int i = kPrecision - 1; i >= 0; --i) {
        d.digits[i] = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      d.count = kPrecision;
      d.exp10 = exp10;
      d.negative = v < 0;
      return true;
    }
    return false;
  }
}

__extension__ using U128 = unsigned __int128;

constexpr std::uint64_t kTen14 = 100000000000000ull;
constexpr std::uint64_t kTen15 = 1000000000000000ull;

// 5^k for k = 0..27, every one below 2^63.
constexpr std::array<std::uint64_t, 28> MakePow5() {
  std::array<std::uint64_t, 28> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 5;
  return t;
}
constexpr std::array<std::uint64_t, 28> kPow5 = MakePow5();

// The 15 correctly rounded significant digits of a normal v with 10^-13 <= |v| < 10^15 (the
// values a document mostly holds), as the integer n in [10^14, 10^15) and the decimal
// exponent of its first digit. Exact: v = m 2^q, so v 10^k = m 5^k 2^(q+k), and m 5^k fits
// 116 bits. Like the extended-precision way, false when the fraction dropped lies within
// 0.001 of one half (so exact ties go where the general conversion settles them), and
// for magnitudes out of range.
bool ExactScaledDigits(double v, std::uint64_t& n, int& exp10) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int q = biased - 1075;
  int e10 = ((biased - 1023) * 78913) >> 18;  // floor(e2 log10(2)): |v| in [10^e10, 10^(e10 + 2))
  for (int attempt = 0; attempt < 2; ++attempt, ++e10) {
    const int k = kPrecision - 1 - e10;
    if (k < 0 || k > 27) return false;
    const U128 p = static_cast<U128>(m) * kPow5[static_cast<std::size_t>(k)];
    const int s = -(q + k);  // v 10^k = p 2^-s
    std::uint64_t whole;
    bool up = false;
    if (s <= 0) {  // an integer: nothing dropped
      if (s < -50 || (p >> (50 + s)) != 0) continue;  // 2^50 > 10^15
      whole = static_cast<std::uint64_t>(p << -s);
    } else {
      if (s >= 100) return false;  // not reached: |v| >= 10^-13 keeps s below 70
      const U128 high = p >> s;
      if (high >= kTen15) continue;  // the first guess of e10 was one short
      const U128 rem = p - (high << s);
      const U128 thousandths = rem * 1000;  // rem < 2^70: no overflow
      if (thousandths > (static_cast<U128>(499) << s) && thousandths < (static_cast<U128>(501) << s))
        return false;
      whole = static_cast<std::uint64_t>(high);
      up = rem > (static_cast<U128>(1) << (s - 1));
    }
    if (whole >= kTen15) continue;
    if (whole < kTen14) return false;  // not reached: e10 is never guessed too high
    n = whole + (up ? 1 : 0);
    exp10 = e10;
    if (n == kTen15) {  // 999...9.5 and above rounds to the next power
      n /= 10;
      ++exp10;
    }
    return true;
  }
  return false;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "80818283848586878889909192939495969798990";

inline void PutPair(char* o, std::uint32_t v) { std::memcpy(o, kDigitPairs + 2 * v, 2); }

inline void PutFour(char* o, std::uint32_t v) {
  PutPair(o, v / 100);
  PutPair(o + 2, v % 100);
}

// n in [10^14, 10^15) as 15 digits at o.
inline void PutFifteenDigits(char* o, std::uint64_t n) {
  const auto high = static_cast<std::uint32_t>(n / 100000000);  // 7 digits
  const auto low = static_cast<std::uint32_t>(n % 100000000);
  o[0] = static_cast<char>('0' + high / 1000000);
  const std::uint32_t rest = high % 1000000;
  PutPair(o + 1, rest / 10000);
  PutFour(o + 3, rest % 10000);
  PutFour(o + 7, low / 10000);
  PutFour(o + 11, low % 10000);
}

// The count of digits of d[0, 15) left when trailing zeros go (at least one).
inline int SignificantCount(const char* d) {
  int count = kPrecision;
  while (count > 1 && d[count - 1] == '0') --count;
  return count;
}

// What rtl::DecimalDigitsToText writes for 15 digits `d` (trailing zeros included) in
// fixed notation, with block copies: d must be readable for 32 bytes, and up to 32 bytes
// are stored at out. The exponent form goes to the general routine.
std::size_t FifteenDigitsToText(char* out, bool negative, const char* d, int exp10, char sep) {
  const int count = SignificantCount(d);
  const int e = exp10 + 1;  // exponent of the 0.d1d2... form
  if (e < -3 || e > kPrecision)
    return rtl::DecimalDigitsToText(out, negative, d, count, exp10, sep, kPrecision);
  char* o = out;
  *o = '-';
  o += negative ? 1 : 0;
  if (e <= 0) {  // 0.000ddd
    o[0] = '0';
    o[1] = sep;
    std::memcpy(o + 2, "000", 3);
    o += 2 - e;
    std::memcpy(o, d, 16);
    return static_cast<std::size_t>(o + count - out);
  }
  std::memcpy(o, d, 16);
  if (count <= e) return static_cast<std::size_t>(o + e - out);  // an integer: d's zeros
  o[e] = sep;
  std::memcpy(o + e + 1, d + e, 16);
  return static_cast<std::size_t>(o + count + 1 - out);
}

}  // namespace

std::size_t DoubleToJsonText(char* out, double v, char decimalSeparator) {
  // Subnormal numbers carry fewer than 53 bits, so their shortest digits may be further
  // from them than the rounding argument allows.
  if (!std::isnormal(v)) return rtl::FloatToText(out, v, decimalSeparator);
  std::uint64_t n;
  int exp10;
  if (ExactScaledDigits(v, n, exp10)) {
    char digits[32];
    PutFifteenDigits(digits, n);
    std::memset(digits + kPrecision, '0', sizeof digits - kPrecision);
    return FifteenDigitsToText(out, v < 0, digits, exp10, decimalSeparator);
  }
  TDecimal d;
  if (ScaledDigits(v, d))
    return rtl::DecimalDigitsToText(out, d.negative, d.digits, d.count, d.exp10, decimalSeparator, kPrecision);
  d = ShortestDigits(v);
  if (!RoundToPrecision(d)) return rtl::FloatToText(out, v, decimalSeparator);
  return rtl::DecimalDigitsToText(out, d.negative, d.digits, d.count, d.exp10, decimalSeparator, kPrecision);
}

}  // namespace xjson
