/*
 * Offers stateless helpers that compare, trim, convert, split and replace text. Letter case is
 * folded for ASCII only, without regard to the locale, so the bytes of longer UTF-8 sequences pass
 * unchanged. The number parsers accept a string only as a whole and report anything else through a
 * default or an empty optional.
 */
#include "korvane/rtl/strutils.h"

#include <charconv>
#include <limits>

#include "korvane/rtl/hex.h"

namespace rtl {

namespace {
char Lo(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

// Folding never changes the length, so strings of different size are ruled out at once.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lo(a[i]) != Lo(b[i])) return false;
  return true;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Lo(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = Up(c);
  return r;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view part) {
  if (part.empty()) return true;
  // Adding on the left avoids the unsigned underflow that s.size() - part.size() would have when
  // part is longer.
  for (std::size_t i = 0; i + part.size() <= s.size(); ++i)
    if (SameText(s.substr(i, part.size()), part)) return true;
  return false;
}

std::string Trim(std::string_view s) {
  // Control characters count as blank too. The unsigned cast keeps bytes above 127 from looking
  // negative and being trimmed.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string IntToHex(uint64_t v, int digits) {
  std::string hex;
  AppendHexMin(hex, v, digits);
  return hex;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

// Reads an optional sign, then '$' or "0x" for hexadecimal, so "-$10" gives -16. Blanks, trailing
// characters and values outside int64_t give def.
int64_t StrToIntDef(std::string_view s, int64_t def) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return def;
  uint64_t u = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return def;
  constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (u > kMaxPos + 1) return def;
    // The magnitude 2^63 has no positive int64_t counterpart, so the minimum is returned directly
    // instead of being negated.
    return u == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(u);
  }
  if (u > kMaxPos) return def;
  return static_cast<int64_t>(u);
}

// Takes decimal digits with one optional sign: "+5" gives 5, while "+-5", "++5", an empty string
// and out-of-range values give nullopt.
std::optional<int32_t> DecimalToInt32(std::string_view s) {
  const bool plus = !s.empty() && s[0] == '+';  // from_chars takes '-' only
  if (plus) s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return std::nullopt;
  int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Each character of delimiters separates on its own, and empty parts are kept: "a,,b" split at ","
// gives "a", "" and "b". Empty input gives one empty part.
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiters) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (delimiters.find(s[i]) != std::string_view::npos) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches everywhere without moving pos forward, so the loop below would not
  // end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  // The search resumes behind the match in the source, so inserted text is not searched again and
  // replacing "a" with "aa" ends.
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace rtl
