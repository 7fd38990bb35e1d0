/*
 * Converts text between UTF-8, UTF-16 and single code points, replacing malformed input with
 * U+FFFD instead of failing. The UTF-8 readers loop over DecodeUtf8, which moves on by at least
 * one byte each time, so they end on malformed input too. A replacement that used up one byte
 * marks an error, while a genuine U+FFFD takes three. In the other direction TUtf16Joiner holds
 * back a high surrogate until its partner arrives, so Flush must follow the last unit.
 */
#include "korvane/rtl/utf.h"

#include <cstdint>
#include <cstring>

namespace rtl {

namespace {

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Requires pos < s.size(), as the first byte is read unchecked. An error skips one byte only, so
// the next is tried afresh: E2 82 41 gives U+FFFD twice, then 'A'.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t left = s.size() - pos;
  const unsigned char c0 = p[0];
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  // Second-byte ranges follow the well-formed table: they exclude overlong forms, the
  // surrogate block and anything above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t len = 0;
  char32_t cp = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacementChar;
  }
  // The length is tested first, so a sequence cut off by the end of the text is not read past it.
  if (left < len || p[1] < lo || p[1] > hi) {
    ++pos;
    return kReplacementChar;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (!IsCont(p[i])) {
      ++pos;
      return kReplacementChar;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  pos += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so they are written as EF BF
  // BD.
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the length mark and the top bits: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  char16_t units[2];
  out.append(units, static_cast<std::size_t>(ToUtf16(cp, units)));
}

// Joins a held high surrogate with the low one that follows: D83D and DE00 give U+1F600. Any other
// unit first flushes the held one as U+FFFD. A high_ of 0 means none is held.
void TUtf16Joiner::Unit(char32_t unit) {
  if (high_ && IsLowSurrogate(unit)) {
    AppendUtf8(out_, CombineSurrogates(high_, unit));
    high_ = 0;
    return;
  }
  Flush();
  if (IsHighSurrogate(unit))
    high_ = unit;
  else
    AppendUtf8(out_, unit);  // a lone low surrogate becomes U+FFFD here
}

void TUtf16Joiner::FlushHigh() {
  AppendUtf8(out_, kReplacementChar);
  high_ = 0;
}

// Looks at the first byte to be cut off and steps back while it is a continuation byte. For 61 C3
// A9 and max 2, A9 moves the cut to 1, so the whole character is dropped.
std::size_t Utf8PrefixLength(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s.size();
  std::size_t n = max;
  while (n > 0 && IsCont(static_cast<unsigned char>(s[n]))) --n;
  return n;
}

std::optional<char32_t> SingleCodePoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t cp = DecodeUtf8(s, pos);
  // A bad byte decodes as U+FFFD one byte long; U+FFFD itself is three.
  if (pos != s.size() || (cp == kReplacementChar && pos != 3)) return std::nullopt;
  return cp;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t pos = 0;
  const std::size_t n = s.size();
  while (pos < n) {
    // Text is mostly ASCII: eight bytes at a time while none has its high bit set.
    while (pos + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s.data() + pos, 8);
      // The mask treats all eight bytes alike, so byte order does not matter. The bytes of a
      // rejected word are then examined singly.
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= n) break;
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (DecodeUtf8(s, pos) == kReplacementChar) {
      // U+FFFD itself is valid text (EF BF BD); only a one-byte step means a bad byte.
      if (pos - start == 1) return false;
    }
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) AppendUtf8(out, DecodeUtf8(s, pos));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no sequence yields more UTF-16 units than it has bytes; four bytes
  // give two.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) AppendUtf16(out, DecodeUtf8(s, pos));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  TUtf16Joiner units(out);
  for (char16_t u : s) units.Unit(u);
  // Without this a high surrogate at the very end would be lost instead of becoming U+FFFD.
  units.Flush();
  return out;
}

}  // namespace rtl
