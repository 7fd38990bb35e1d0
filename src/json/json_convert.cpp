#include "json_convert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "korvane/json/json_error.h"
#include "korvane/rtl/format_settings.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != b[i]) return false;
  }
  return true;
}

template <class T>
std::string SeparatorText(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    return std::string(1, static_cast<char>(v));
  }
}

// True when the significant digits of a number in from_chars form compare at most to those
// of 1.79769313486232E308, the 15-digit form of the largest double.
bool AtMostLargest15(std::string_view norm) {
  static constexpr std::string_view kLargest = "179769313486232";
  std::string sig;
  for (char c : norm) {
    if (c == 'e') break;
    if (!IsDigit(c) || (sig.empty() && c == '0')) continue;
    sig += c;
  }
  while (!sig.empty() && sig.back() == '0') sig.pop_back();
  for (std::size_t i = 0; i < sig.size(); ++i) {
    const char limit = i < kLargest.size() ? kLargest[i] : '0';
    if (sig[i] != limit) return sig[i] < limit;
  }
  return true;
}

}  // namespace

std::string CurrentDecimalSeparator() {
  return SeparatorText(rtl::FormatSettings().DecimalSeparator);
}

bool TryTextToDouble(std::string_view text, std::string_view sep, double& out) {
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  if (EqualsNoCase(s, "NAN")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (EqualsNoCase(s, "INF") || EqualsNoCase(s, "+INF")) {
    out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (EqualsNoCase(s, "-INF")) {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  // Checks the form and builds the same number with "." for from_chars.
  std::string norm;
  norm.reserve(s.size() + 1);
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') norm += '-';
    ++i;
  }
  std::size_t digits = 0;
  long long intDigits = 0;  // significant digits before the separator
  long long fracZeros = 0;  // zeros after the separator ahead of the first significant digit
  while (i < s.size() && IsDigit(s[i])) {
    if (intDigits > 0 || s[i] != '0') ++intDigits;
    norm += s[i++];
    ++digits;
  }
  if (!sep.empty() && s.substr(i, sep.size()) == sep) {
    i += sep.size();
    norm += '.';
    bool significant = intDigits > 0;
    while (i < s.size() && IsDigit(s[i])) {
      significant = significant || s[i] != '0';
      if (!significant) ++fracZeros;
      norm += s[i++];
      ++digits;
    }
  }
  if (digits == 0) return false;
  long long exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    norm += 'e';
    ++i;
    bool expNeg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNeg = s[i] == '-';
      norm += s[i++];
    }
    if (i >= s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) {
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
      norm += s[i++];
    }
    if (expNeg) exp = -exp;
  }
  if (i != s.size()) return false;
  double v = 0;
  const auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small for a double gives zero; too large is no value at all.
    const long long magnitude = intDigits > 0 ? intDigits + exp : exp - fracZeros;
    if (magnitude <= 0) {
      v = norm[0] == '-' ? -0.0 : 0.0;
    } else if (magnitude == 309 && AtMostLargest15(norm)) {
      // The largest double written with 15 digits rounds up past it; it still reads back.
      v = norm[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    } else {
      return false;
    }
  } else if (res.ec != std::errc() || res.ptr != norm.data() + norm.size()) {
    return false;
  }
  out = v;
  return true;
}

double TextToDouble(std::string_view text) { return TextToDouble(text, rtl::FormatSettings().DecimalSeparator); }

double TextToDouble(std::string_view text, char sep) {
  double v = 0;
  if (!TryTextToDouble(text, std::string_view(&sep, 1), v)) {
    // Text from outside can be any length; the message quotes only its start.
    constexpr std::size_t kQuoted = 64;
    // A cut that falls inside a character drops all of it.
    std::string quoted(text.substr(0, rtl::Utf8PrefixLength(text, kQuoted)));
    if (text.size() > kQuoted) quoted += "...";
    throw EConvertError("'" + quoted + "' is not a valid floating point value");
  }
  return v;
}

bool TryTextToInt64(std::string_view text, std::int64_t& out) {
  std::string_view s = Trim(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  std::int64_t v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

bool TryTextToInt32(std::string_view text, std::int32_t& out) {
  std::int64_t v = 0;
  if (!TryTextToInt64(text, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace xjson
