#pragma once
// Block scanners of the streaming reader: runs of white space, of digits and of a quoted
// text's plain characters are measured 16 bytes at a time (SSE2, which every x86-64 has; a
// byte loop elsewhere), not byte by byte. Internal to json.
//
// Every scanner takes text that is followed by at least kScanPadding readable bytes with
// the value zero (XJSONStreamReader's padding): a block may be loaded at any position up to
// the end of the text, and a zero byte ends every run except a quoted text's, which is
// bounded by the size given. Pure functions on memory the caller owns; no failure.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xjson {

// The zero bytes the scanners may read past the end of the text.
inline constexpr std::size_t kScanPadding = 16;

// JSON white space as the reader knows it: tab, line feed, form feed, carriage return, space.
inline bool IsJsonBlank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
}

#if defined(__SSE2__)
namespace scan_detail {

inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline unsigned Mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

inline __m128i Equal(__m128i b, char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); }

inline unsigned FirstSet(unsigned m) { return static_cast<unsigned>(__builtin_ctz(m)); }

}  // namespace scan_detail
#endif

// The first position at or after p that does not hold white space (the end of the text at
// the latest: its padding is not white space).
inline std::size_t SkipBlanks(const char* d, std::size_t p) {
  if (!IsJsonBlank(d[p])) return p;  // compact text: the usual case
#if defined(__SSE2__)
  using namespace scan_detail;
  for (;;) {
    const __m128i b = Load(d + p);
    __m128i m = _mm_or_si128(Equal(b, ' '), Equal(b, '\n'));
    m = _mm_or_si128(m, _mm_or_si128(Equal(b, '\r'), Equal(b, '\t')));
    const unsigned blanks = Mask(_mm_or_si128(m, Equal(b, '\f')));
    if (blanks != 0xFFFF) return p + FirstSet(~blanks & 0xFFFF);
    p += 16;
  }
#else
  while (IsJsonBlank(d[p])) ++p;
  return p;
#endif
}

// The number of ASCII digits starting at s (up to the padding at the latest).
inline std::size_t CountDigits(const char* s) {
#if defined(__SSE2__)
  using namespace scan_detail;
  std::size_t count = 0;
  for (;;) {
    const __m128i b = Load(s + count);
    // Signed compares: bytes of 128 and above are negative, so never digits.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(b, _mm_set1_epi8('9' + 1)));
    const unsigned m = Mask(digit);
    if (m != 0xFFFF) return count + FirstSet(~m & 0xFFFF);
    count += 16;
  }
#else
  std::size_t count = 0;
  while (s[count] >= '0' && s[count] <= '9') ++count;
  return count;
#endif
}

// A quoted text whose opening quote is behind position `from`: where it ends and what the
// caller must still do with it.
struct TQuotedScan {
  std::size_t end;  // position of the closing quote, or the size when the text runs out first
  bool escapes;     // a backslash was seen
  bool highBytes;   // a byte of 128 and above was seen (only meaningful without escapes)
};

// Finds the end of the quoted text starting at `from` in d[0, n): the first quote not taken
// by a backslash (a backslash and the byte after it always go together). Each byte is
// loaded once: after a backslash the search goes on in the same block past the byte it
// takes, so texts full of escapes stay linear.
inline TQuotedScan ScanQuoted(const char* d, std::size_t from, std::size_t n) {
  TQuotedScan r{n, false, false};
#if defined(__SSE2__)
  using namespace scan_detail;
  unsigned high = 0;
  std::size_t p = from;
  while (p < n) {
    const __m128i b = Load(d + p);
    unsigned stops = Mask(_mm_or_si128(Equal(b, '"'), Equal(b, '\\')));
    const unsigned blockHigh = Mask(b);
    std::size_t next = p + 16;
    while (stops != 0) {
      const unsigned at = FirstSet(stops);
      const std::size_t q = p + at;
      if (q >= n) break;  // past the end: padding cannot hold a stop, kept for clarity
      if (d[q] == '"') {
        r.end = q;
        r.highBytes = (high | (blockHigh & ((1u << at) - 1))) != 0;
        return r;
      }
      r.escapes = true;
      if (q + 2 > next) next = q + 2;  // the taken byte is the next block's first
      stops &= at + 2 >= 32 ? 0u : ~0u << (at + 2);
    }
    high |= blockHigh;
    p = next;
  }
  r.highBytes = high != 0;
  return r;
#else
  std::size_t p = from;
  while (p < n) {
    const char c = d[p];
    if (c == '"') {
      r.end = p;
      return r;
    }
    if (c == '\\') {
      r.escapes = true;
      p += 2;
      continue;
    }
    r.highBytes = r.highBytes || static_cast<unsigned char>(c) >= 0x80;
    ++p;
  }
  return r;
#endif
}

// True when any byte of s[0, n) is 128 or above; eight bytes at a time.
inline bool AnyHighByte(const char* s, std::size_t n) {
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= static_cast<unsigned char>(s[i]);
  return (acc & 0x8080808080808080ull) != 0;
}

}  // namespace xjson
