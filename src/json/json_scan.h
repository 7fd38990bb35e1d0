#pragma once
// Block scanners of the streaming reader: runs of white space, of digits and of a quoted
// text's plain characters are measured 16 bytes at a time (SSE2, which every x86-64 has; a
// byte loop elsewhere), not byte by byte, and so is the writer's test of which bytes of a
// text it must escape (IsWriterPlain, WriterEscapeCandidates). TTokenBlocks finds where the
// tokens of a stretch of text start, 64 bytes at a time, with strings (escapes included)
// masked out by bit arithmetic. Internal to json.
//
// Every scanner stays inside the text it is given, d[0, n): a block that would reach past
// the end is loaded from a zero-filled copy of what is left of the text, and a zero byte
// ends every run except a quoted text's, which is bounded by the size given. So the text
// needs no padding and may be the caller's own memory. Pure functions (TTokenBlocks: a
// cursor object) on memory the caller owns; no failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xjson {

// JSON white space as the reader knows it: tab, line feed, form feed, carriage return, space.
inline bool IsJsonBlank(char c) {
  constexpr std::uint64_t kBlanks =
      (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t') | (1ull << '\f');
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kBlanks >> u) & 1) != 0;  // one test for every byte above space
}

#if defined(__SSE2__)
namespace scan_detail {

inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline unsigned Mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

inline __m128i Equal(__m128i b, char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); }

inline unsigned FirstSet(unsigned m) { return static_cast<unsigned>(__builtin_ctz(m)); }

// The `left` (fewer than 16) bytes at p followed by zeros. Out of line: the end of the
// text is met once, and the scanning loops keep their registers.
[[gnu::noinline, gnu::cold]] inline __m128i LoadLast(const char* p, std::size_t left) {
  alignas(16) char block[16] = {};
  std::memcpy(block, p, left);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(block));
}

// The 16 bytes at p, or, when fewer are left before the end, those followed by zeros.
inline __m128i LoadUpTo(const char* p, std::size_t left) {
  return __builtin_expect(left >= 16, 1) ? Load(p) : LoadLast(p, left);
}

}  // namespace scan_detail
#endif

// The first position at or after p that does not hold white space, n at the latest.
inline std::size_t SkipBlanks(const char* d, std::size_t p, std::size_t n) {
  if (p >= n || !IsJsonBlank(d[p])) return p;  // compact text: the usual case
#if defined(__SSE2__)
  using namespace scan_detail;
  for (;;) {
    const __m128i b = LoadUpTo(d + p, n - p);  // the zeros past the end are not blank
    __m128i m = _mm_or_si128(Equal(b, ' '), Equal(b, '\n'));
    m = _mm_or_si128(m, _mm_or_si128(Equal(b, '\r'), Equal(b, '\t')));
    const unsigned blanks = Mask(_mm_or_si128(m, Equal(b, '\f')));
    if (blanks != 0xFFFF) return p + FirstSet(~blanks & 0xFFFF);
    p += 16;
  }
#else
  while (p < n && IsJsonBlank(d[p])) ++p;
  return p;
#endif
}

// The number of ASCII digits starting at s, of the `left` bytes there.
inline std::size_t CountDigits(const char* s, std::size_t left) {
#if defined(__SSE2__)
  using namespace scan_detail;
  std::size_t count = 0;
  for (;;) {
    const __m128i b = LoadUpTo(s + count, left - count);  // zeros past the end: no digits
    // Signed compares: bytes of 128 and above are negative, so never digits.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(b, _mm_set1_epi8('9' + 1)));
    const unsigned m = Mask(digit);
    if (m != 0xFFFF) return count + FirstSet(~m & 0xFFFF);
    count += 16;
  }
#else
  std::size_t count = 0;
  while (count < left && s[count] >= '0' && s[count] <= '9') ++count;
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
    const __m128i b = LoadUpTo(d + p, n - p);  // zeros past the end: no stop, no high byte
    unsigned stops = Mask(_mm_or_si128(Equal(b, '"'), Equal(b, '\\')));
    const unsigned blockHigh = Mask(b);
    std::size_t next = p + 16;
    while (stops != 0) {
      const unsigned at = FirstSet(stops);
      const std::size_t q = p + at;
      if (q >= n) break;  // a taken byte past the end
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

// Where tokens start in d[from, n), in order, one 64-byte block of masks at a time: each
// structural character { } [ ] : , outside strings, each quote that opens or closes a
// string, and the first byte of each run of other bytes outside strings (a number, a
// keyword, or something that is not JSON). String contents never show, however many
// escapes they hold: a quote counts only after an even run of backslashes, worked out for
// the whole block with additions whose carries run along the backslash runs, and the
// inside of strings is the running parity of those quotes. State crosses blocks in three
// carried bits. Each byte is classified once: linear time.
//
// The cursor must start outside any string; what it says about text after a stray
// backslash or quote outside a string is meaningless, so its user stops at the first token
// it does not expect. Positions at or past n are reported as n.
class TTokenBlocks {
 public:
  TTokenBlocks(const char* d, std::size_t from, std::size_t n) : d_(d), n_(n), next_(from) {}

  // The start of the next token, or n when none is left before the end.
  std::size_t Next() {
    while (tokens_ == 0) {
      if (next_ >= n_) return n_;
      Classify();
    }
    const std::size_t at = base_ + static_cast<std::size_t>(__builtin_ctzll(tokens_));
    tokens_ &= tokens_ - 1;
    return at < n_ ? at : n_;
  }

  // The end of the block the last token came from: the text the cursor has classified.
  std::size_t ScannedTo() const { return next_; }

 private:
  struct TMasks {
    std::uint64_t quote = 0, backslash = 0, structural = 0, blank = 0;
  };

  // The masks of the `left` (fewer than 64) bytes at p followed by zeros: a run of other
  // bytes, so the end of the text reads as one more token start. Out of line, as LoadLast.
  [[gnu::noinline, gnu::cold]] static TMasks LastMasks(const char* p, std::size_t left) {
    alignas(16) char last[64] = {};
    std::memcpy(last, p, left);
    return Masks(last);
  }

  // The masks of the 64 bytes at p.
  static TMasks Masks(const char* p) {
    TMasks m;
#if defined(__SSE2__)
    using namespace scan_detail;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i b = Load(p + 16 * k);
      const unsigned at = 16 * k;
      // [ ] { } differ from one another only in bit 0x20 and 0x02.
      const __m128i folded = _mm_or_si128(b, _mm_set1_epi8(0x20));
      const __m128i brackets = _mm_or_si128(Equal(folded, '{'), Equal(folded, '}'));
      const __m128i separators = _mm_or_si128(Equal(b, ':'), Equal(b, ','));
      __m128i blank = _mm_or_si128(Equal(b, ' '), Equal(b, '\n'));
      blank = _mm_or_si128(blank, _mm_or_si128(Equal(b, '\r'), Equal(b, '\t')));
      blank = _mm_or_si128(blank, Equal(b, '\f'));
      m.quote |= std::uint64_t{Mask(Equal(b, '"'))} << at;
      m.backslash |= std::uint64_t{Mask(Equal(b, '\\'))} << at;
      m.structural |= std::uint64_t{Mask(_mm_or_si128(brackets, separators))} << at;
      m.blank |= std::uint64_t{Mask(blank)} << at;
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
      const char c = p[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (c == '"') m.quote |= bit;
      if (c == '\\') m.backslash |= bit;
      if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') m.structural |= bit;
      if (IsJsonBlank(c)) m.blank |= bit;
    }
#endif
    return m;
  }

  // The bytes taken by a backslash: those after an odd run of backslashes. A run that
  // starts on an even bit and ends after an odd count ends on an odd bit, one that starts
  // on an odd bit on an even one; adding each run's first bit to the backslash bits carries
  // through the run to the bit after it. escapedIn says the block's first byte is taken by
  // the last backslash before it; it is set for the next block.
  static std::uint64_t Escaped(std::uint64_t backslash, std::uint64_t& escapedIn) {
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    const std::uint64_t first = escapedIn;
    backslash &= ~first;  // a taken backslash takes nothing
    const std::uint64_t starts = backslash & ~(backslash << 1);
    std::uint64_t fromOdd = 0;
    escapedIn = __builtin_add_overflow(backslash, starts & ~kEven, &fromOdd) ? 1 : 0;
    const std::uint64_t fromEven = backslash + (starts & kEven);  // a carry out: even run
    return first | (fromEven & ~backslash & ~kEven) | (fromOdd & ~backslash & kEven);
  }

  // Bit i of the result: the parity of the set bits 0..i of x.
  static std::uint64_t RunningParity(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
  }

  void Classify() {
    base_ = next_;
    next_ += 64;
    const TMasks m = __builtin_expect(n_ - base_ >= 64, 1) ? Masks(d_ + base_)
                                                            : LastMasks(d_ + base_, n_ - base_);
    const std::uint64_t quotes = m.quote & ~Escaped(m.backslash, escapedIn_);
    // Opening quotes and the bytes after them up to the closing quote.
    const std::uint64_t inString = RunningParity(quotes) ^ inStringIn_;
    inStringIn_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
    const std::uint64_t other = ~(inString | quotes | m.structural | m.blank);
    const std::uint64_t otherStarts = other & ~((other << 1) | otherIn_);
    otherIn_ = other >> 63;
    tokens_ = (m.structural & ~inString) | quotes | otherStarts;
  }

  const char* d_;
  std::size_t n_;
  std::size_t base_ = 0;         // of the block the token bits belong to
  std::size_t next_;             // the next block's start
  std::uint64_t tokens_ = 0;     // token starts not yet reported, bit i for base_ + i
  std::uint64_t escapedIn_ = 0;  // 1: the next block's first byte is taken by a backslash
  std::uint64_t inStringIn_ = 0;  // all ones: the next block starts inside a string
  std::uint64_t otherIn_ = 0;    // 1: the last block ended in a run of other bytes
};

// 1 for the bytes the writer does not copy between quotes as they are: the quote, the
// backslash, \b \f \n \r \t (written as \u escapes) and every byte of 128 and above (its
// character written as UTF-16 \u escapes). Every other byte, the remaining control
// characters included, goes out unchanged.
constexpr std::array<std::uint8_t, 256> MakeWriterEscapes() {
  std::array<std::uint8_t, 256> t{};
  t['"'] = t['\\'] = t['\b'] = t['\f'] = t['\n'] = t['\r'] = t['\t'] = 1;
  for (std::size_t c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kWriterEscapes = MakeWriterEscapes();

#if defined(__SSE2__)
// Bit i set for byte i of b when the writer must look at it: every byte kWriterEscapes
// marks, and a few more that the table then lets through. In a signed compare a byte
// below 0x0E is a control character or one of 128 and above.
inline unsigned WriterEscapeCandidates(__m128i b) {
  using namespace scan_detail;
  const __m128i look = _mm_or_si128(_mm_cmplt_epi8(b, _mm_set1_epi8(0x0E)),
                                    _mm_or_si128(Equal(b, '"'), Equal(b, '\\')));
  return Mask(look);
}

// Four or eight bytes at s in the low lanes of a block.
template <class Piece>
__m128i LoadPiece(const unsigned char* s) {
  Piece v;
  std::memcpy(&v, s, sizeof v);
  return sizeof v == 8 ? _mm_cvtsi64_si128(static_cast<long long>(v))
                       : _mm_cvtsi32_si128(static_cast<int>(v));
}
#endif

// True when the writer copies every byte of s[0, n) between quotes as it is. Sixteen
// bytes at a time; a text shorter than that as two overlapping pieces; never reads
// outside s[0, n).
inline bool IsWriterPlain(const char* text, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
#if defined(__SSE2__)
  using namespace scan_detail;
  // Candidates are rare: each one is settled by the table.
  const auto plain = [s](std::size_t at, unsigned candidates) {
    for (; candidates != 0; candidates &= candidates - 1)
      if (kWriterEscapes[s[at + FirstSet(candidates)]]) return false;
    return true;
  };
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      if (!plain(i, WriterEscapeCandidates(Load(text + i)))) return false;
    return i == n || plain(n - 16, WriterEscapeCandidates(Load(text + n - 16)));
  }
  if (n >= 8)
    return plain(0, WriterEscapeCandidates(LoadPiece<std::uint64_t>(s)) & 0xFFu) &&
           plain(n - 8, WriterEscapeCandidates(LoadPiece<std::uint64_t>(s + n - 8)) & 0xFFu);
  if (n >= 4)
    return plain(0, WriterEscapeCandidates(LoadPiece<std::uint32_t>(s)) & 0xFu) &&
           plain(n - 4, WriterEscapeCandidates(LoadPiece<std::uint32_t>(s + n - 4)) & 0xFu);
#endif
  for (std::size_t i = 0; i < n; ++i)
    if (kWriterEscapes[s[i]]) return false;
  return true;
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
