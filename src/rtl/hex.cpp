/*
 * Appends integers, byte runs and Unicode escapes as hex text to a string, and parses hex text
 * back into bytes. The append functions grow the string first and let PutHex or PutUnicodeEscape
 * write straight into the new space.
 */
#include "korvane/rtl/hex.h"

#include <algorithm>
#include <bit>

namespace rtl {

void AppendHex(std::string& out, std::uint64_t v, int count, THexCase letters) {
  // Kept as an offset, not a pointer, because resize may move the string's buffer.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(count));
  PutHex(out.data() + at, v, count, letters);
}

void AppendHexMin(std::string& out, std::uint64_t v, int minDigits, THexCase letters) {
  // Four bits per digit, rounded up: 0x1FF has 9 bits and needs (9 + 3) / 4 = 3 digits. Zero has
  // no bits, so the minimum of 1 still gives it a digit.
  const int needed = std::max(1, (static_cast<int>(std::bit_width(v)) + 3) / 4);
  // minDigits only pads and never cuts digits off. It is capped at 16, the width of a full 64-bit
  // value.
  AppendHex(out, v, std::max(needed, std::min(minDigits, 16)), letters);
}

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> bytes, THexCase letters,
                    std::string_view separator) {
  if (bytes.empty()) return;
  out.reserve(out.size() + bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += separator;
    AppendHex(out, bytes[i], 2, letters);
  }
}

void AppendUnicodeEscape(std::string& out, char32_t unit, THexCase letters) {
  const std::size_t at = out.size();
  out.resize(at + kUnicodeEscapeSize);
  PutUnicodeEscape(out.data() + at, unit, letters);
}

// One bad pair or an odd length rejects the whole text, while empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::optional<std::uint64_t> pair = ParseHex(text.substr(i, 2));
    if (!pair) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*pair));
  }
  return bytes;
}

}  // namespace rtl
