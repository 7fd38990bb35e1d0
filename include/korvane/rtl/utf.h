#pragma once
// UTF-8 <-> code point <-> UTF-16 conversions. Text in memory is UTF-8; the places that count
// UTF-16 code units (JSON \u escapes) convert here. Every invalid UTF-8 byte and every lone
// surrogate becomes U+FFFD, so a conversion never fails and never yields invalid text.
#include <cstddef>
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

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// `s` with every invalid byte replaced by U+FFFD (unchanged when already valid).
std::string SanitizeUtf8(std::string_view s);

std::u16string Utf8ToUtf16(std::string_view s);

// Surrogate pairs become one code point; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace rtl

#pragma GCC visibility pop
