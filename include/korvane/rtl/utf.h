#pragma once
// UTF-8 <-> code point <-> UTF-16 conversions. Text in memory is UTF-8; the places that count
// UTF-16 code units (JSON \u escapes, the serializer's characters) convert here and nowhere
// else. Every invalid UTF-8 byte and every lone surrogate becomes U+FFFD, so a conversion
// never fails and never yields invalid text. Plain functions on the caller's strings; a
// TUtf16Joiner belongs to the one caller that fills its output. No shared state.
//
// Threading: pure functions. Failure: nothing throws (see above).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

inline constexpr char32_t kReplacementChar = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The code point of a high/low surrogate pair.
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes one code point at `pos` and advances `pos` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included) gives
// U+FFFD and advances by that one byte. `pos` must be below `s.size()`.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF append U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Appends the UTF-16 code units of `cp` (two for a code point above the basic plane).
void AppendUtf16(std::u16string& out, char32_t cp);

// The UTF-16 code units of `cp` in units[0] (and units[1]); returns how many, 1 or 2.
// Surrogates and values above U+10FFFF give U+FFFD.
constexpr int ToUtf16(char32_t cp, char16_t (&units)[2]) {
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Joins UTF-16 code units, given one at a time, into UTF-8 appended to the string it was
// made with: a high surrogate waits for the low one that must follow at once; a lone
// surrogate of either kind becomes U+FFFD. Call Flush where a run of units ends, before
// anything else is appended to the string, and at the end.
class TUtf16Joiner {
 public:
  explicit TUtf16Joiner(std::string& out) noexcept : out_(out) {}
  TUtf16Joiner(const TUtf16Joiner&) = delete;
  TUtf16Joiner& operator=(const TUtf16Joiner&) = delete;

  void Unit(char32_t unit);
  void Flush() {
    if (high_) FlushHigh();
  }

 private:
  void FlushHigh();

  std::string& out_;
  char32_t high_ = 0;  // a high surrogate waiting for its low half
};

// The length of the longest start of `s` of at most `max` bytes that does not end inside a
// character (continuation bytes are not split from their lead byte).
std::size_t Utf8PrefixLength(std::string_view s, std::size_t max);

// The code point of `s` when it is exactly one well-formed UTF-8 character, else nullopt.
std::optional<char32_t> SingleCodePoint(std::string_view s);

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// `s` with every invalid byte replaced by U+FFFD (unchanged when already valid).
std::string SanitizeUtf8(std::string_view s);

std::u16string Utf8ToUtf16(std::string_view s);

// Surrogate pairs become one code point; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace rtl

#pragma GCC visibility pop
