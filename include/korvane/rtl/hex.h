#pragma once
// Hexadecimal text, written and read in one place: numbers and bytes as hex digits in
// either case, the six-character JSON escape of one UTF-16 code unit ("\u00E9"), and hex
// digits read back. Every writer and reader of hex text in the other modules calls here,
// so the digit alphabets, the padding and the case rules exist once.
//
// Pure functions on the caller's buffers and strings: no state, callable from any thread.
// Reading never throws; a text that is not hexadecimal gives -1, nullopt or an empty
// optional, and the caller decides what that means. The raw-buffer forms (Put*) are inline
// for the JSON writer's per-character loop and write exactly the bytes they say.
//
// Ownership: values only. Threading: pure functions. Failure: text that is not hexadecimal
// gives an empty optional; nothing throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

enum class THexCase : std::uint8_t { Upper, Lower };

// The digit of the low four bits of v.
constexpr char HexDigit(unsigned v, THexCase letters = THexCase::Upper) {
  return (letters == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[v & 0xF];
}

// Writes the low 4 * count bits of v at o as count digits, the most significant first;
// returns the position after the last. count is 0..16.
constexpr char* PutHex(char* o, std::uint64_t v, int count, THexCase letters = THexCase::Upper) {
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
    *o++ = HexDigit(static_cast<unsigned>(v >> shift), letters);
  return o;
}

// Bytes of one "\uXXXX" escape.
inline constexpr std::size_t kUnicodeEscapeSize = 6;

// Writes "\u" and the four digits of one UTF-16 code unit at o (kUnicodeEscapeSize bytes).
constexpr char* PutUnicodeEscape(char* o, char32_t unit, THexCase letters = THexCase::Upper) {
  *o++ = '\\';
  *o++ = 'u';
  return PutHex(o, unit, 4, letters);
}

// Appends the low 4 * count bits of v as count digits (count 0..16).
void AppendHex(std::string& out, std::uint64_t v, int count, THexCase letters = THexCase::Upper);

// Appends v in as few digits as it needs, and at least minDigits (at most 16).
void AppendHexMin(std::string& out, std::uint64_t v, int minDigits, THexCase letters = THexCase::Upper);

// Appends two digits per byte, `separator` between bytes.
void AppendHexBytes(std::string& out, std::span<const std::uint8_t> bytes,
                    THexCase letters = THexCase::Upper, std::string_view separator = {});

// Appends the "\uXXXX" escape of one UTF-16 code unit.
void AppendUnicodeEscape(std::string& out, char32_t unit, THexCase letters = THexCase::Upper);

// The value of one hex digit (either case), or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of a text made only of hex digits (either case), 1 to 16 of them; nullopt for
// an empty or longer text and for any other character.
constexpr std::optional<std::uint64_t> ParseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

// The UTF-16 code unit named by the four digits at `at` in s (a "\u" escape's digits), or
// nullopt when fewer than four remain or one is not a hex digit.
constexpr std::optional<char32_t> ParseUnicodeEscapeDigits(std::string_view s, std::size_t at) {
  if (at > s.size() || s.size() - at < 4) return std::nullopt;
  const std::optional<std::uint64_t> v = ParseHex(s.substr(at, 4));
  if (!v) return std::nullopt;
  return static_cast<char32_t>(*v);
}

// The bytes of a text of digit pairs (either case); nullopt when its length is odd or a
// character is not a hex digit. An empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text);

}  // namespace rtl

#pragma GCC visibility pop
