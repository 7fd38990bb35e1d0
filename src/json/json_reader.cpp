#include "korvane/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "json_convert.h"
#include "json_scan.h"
#include "json_scope.h"
#include "json_stream_reader.h"
#include "korvane/rtl/class_log.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"

namespace xjson {

namespace {

constexpr std::array<bool, 256> MakeTable(std::string_view chars) {
  std::array<bool, 256> t{};
  for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  return t;
}
// The characters that may end a keyword or a number; every other one is part of a literal.
constexpr std::array<bool, 256> kDelimiter = MakeTable("/\\;#{}[]:,' \r\n\f\t");

bool IsDelimiter(char c) { return kDelimiter[static_cast<unsigned char>(c)]; }

bool HasHighByte(std::string_view s) { return AnyHighByte(s.data(), s.size()); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shape of the plain number at s (of the `left` bytes there), as the quick ways take
// it: an optional minus, digits with no leading zero, an optional fraction and exponent,
// each with at least one digit. Length 0: not such a number (the exact way then decides,
// and raises the exact fault).
struct TPlainNumber {
  std::size_t Length = 0;
  std::size_t WholeDigits = 0;  // before the point, after the minus
  bool Integral = true;         // neither a fraction nor an exponent
};

TPlainNumber ScanPlainNumber(const char* s, std::size_t left) {
  TPlainNumber r;
  std::size_t i = left > 0 && s[0] == '-' ? 1 : 0;
  r.WholeDigits = CountDigits(s + i, left - i);
  if (r.WholeDigits == 0 || (r.WholeDigits > 1 && s[i] == '0')) return {};
  i += r.WholeDigits;
  if (i < left && s[i] == '.') {
    const std::size_t fraction = CountDigits(s + i + 1, left - i - 1);
    if (fraction == 0) return {};
    i += 1 + fraction;
    r.Integral = false;
  }
  if (i < left && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < left && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t exponent = CountDigits(s + j, left - j);
    if (exponent == 0) return {};
    i = j + exponent;
    r.Integral = false;
  }
  r.Length = i;
  return r;
}

// Beyond it an exponent's value no longer matters to the quick ways.
constexpr std::int64_t kExponentCap = 100000;

// A plain number (the shape ScanPlainNumber takes) with its value, for reading it: one
// pass over its bytes, the digits' value gathered on the way.
struct TNumberValue {
  std::size_t Length = 0;  // 0: not a plain number
  std::size_t Digits = 0;  // whole and fraction digits
  bool Integral = true;    // neither a fraction nor an exponent
  bool Negative = false;
  std::uint64_t Mantissa = 0;  // the digits as one integer; wraps past 19 of them
  std::int64_t Exponent = 0;   // of ten, applied to Mantissa; within about +-kExponentCap
};

inline TNumberValue ParsePlainNumber(const char* s, std::size_t left) {
  TNumberValue r;
  std::size_t i = 0;
  if (s[0] == '-') {  // left > 0
    r.Negative = true;
    i = 1;
  }
  std::uint64_t m = 0;
  const std::size_t wholeAt = i;
  for (; i < left && IsDigit(s[i]); ++i) m = m * 10 + static_cast<std::uint64_t>(s[i] - '0');
  const std::size_t whole = i - wholeAt;
  if (whole == 0 || (whole > 1 && s[wholeAt] == '0')) return {};
  std::size_t fraction = 0;
  if (i < left && s[i] == '.') {
    const std::size_t fractionAt = ++i;
    for (; i < left && IsDigit(s[i]); ++i) m = m * 10 + static_cast<std::uint64_t>(s[i] - '0');
    fraction = i - fractionAt;
    if (fraction == 0) return {};
    r.Integral = false;
  }
  std::int64_t e = 0;
  if (i < left && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    const bool negative = j < left && s[j] == '-';
    if (j < left && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t exponentAt = j;
    for (; j < left && IsDigit(s[j]); ++j)
      if (e < kExponentCap) e = e * 10 + (s[j] - '0');
    if (j == exponentAt) return {};
    if (negative) e = -e;
    i = j;
    r.Integral = false;
  }
  r.Length = i;
  r.Digits = whole + fraction;
  r.Mantissa = m;
  r.Exponent = e - static_cast<std::int64_t>(fraction);
  return r;
}

// The int64 value of an integral plain number, when it has one.
bool PlainInt64(const TNumberValue& n, std::int64_t& v) {
  if (n.Digits > 19) return false;  // 19 digits do not wrap the mantissa
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (n.Mantissa > kMax + (n.Negative ? 1 : 0)) return false;
  // For the lowest value the negation is taken in unsigned arithmetic, where it is exact.
  v = n.Negative ? static_cast<std::int64_t>(0 - n.Mantissa) : static_cast<std::int64_t>(n.Mantissa);
  return true;
}

// The powers of ten a double holds exactly.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a plain number whose digits, as one integer, a double holds exactly (2^53
// at most) and whose power of ten it holds exactly too (10^22 at most either way): then
// one multiplication or division, rounded once, gives the correctly rounded value, which is
// what a full conversion gives. False for every other number.
bool ExactDouble(const TNumberValue& n, double& v) {
  if (n.Digits > 19 || n.Mantissa > (std::uint64_t{1} << 53)) return false;
  if (n.Exponent < -22 || n.Exponent > 22) return false;
  const double digits = static_cast<double>(n.Mantissa);
  const double magnitude = n.Exponent < 0
                               ? digits / kExactPowersOfTen[static_cast<std::size_t>(-n.Exponent)]
                               : digits * kExactPowersOfTen[static_cast<std::size_t>(n.Exponent)];
  v = n.Negative ? -magnitude : magnitude;
  return true;
}

// Raw bytes are kept as they are unless they are not valid UTF-8.
std::string FinishText(std::string&& text, bool highBytes) {
  if (highBytes && !rtl::IsValidUtf8(text)) return rtl::SanitizeUtf8(text);
  return std::move(text);
}

// The length of the number or lower-case keyword at d[at], when it is one the token-by-token
// way takes as it is and it is followed, before the end n, by white space, a comma or a
// closing bracket; 0 otherwise (that way then decides, and raises the exact fault).
std::size_t PlainScalarLength(const char* d, std::size_t at, std::size_t n) {
  const char* s = d + at;
  const std::size_t left = n - at;
  const auto keyword = [s, left](std::string_view word) {
    return left >= word.size() && std::memcmp(s, word.data(), word.size()) == 0 ? word.size() : 0;
  };
  std::size_t i = 0;
  switch (s[0]) {
    case 't': i = keyword("true"); break;
    case 'f': i = keyword("false"); break;
    case 'n': i = keyword("null"); break;
    default:
      i = ScanPlainNumber(s, left).Length;
      if (i > 254) return 0;
      break;
  }
  if (i == 0 || at + i >= n) return 0;
  const char after = s[i];
  return IsJsonBlank(after) || after == ',' || after == ']' || after == '}' ? i : 0;
}

}  // namespace

std::string ResolveJSONEscapes(std::string_view Raw) {
  const void* firstEscape = std::memchr(Raw.data(), '\\', Raw.size());
  if (!firstEscape) return FinishText(std::string(Raw), HasHighByte(Raw));
  std::string out;
  out.reserve(Raw.size());
  // A pair written as two escapes is one character; a lone half is not text.
  rtl::TUtf16Joiner units(out);
  bool highBytes = false;
  std::size_t i = 0;
  const std::size_t n = Raw.size();
  while (i < n) {
    const void* hit = std::memchr(Raw.data() + i, '\\', n - i);
    const std::size_t j = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - Raw.data()) : n;
    if (j > i) {
      units.Flush();
      const std::string_view plain = Raw.substr(i, j - i);
      highBytes = highBytes || HasHighByte(plain);
      out.append(plain);
    }
    if (j >= n) break;
    if (j + 1 >= n) throw Exception("Unexpected end of string");
    const char kind = Raw[j + 1];
    if (kind == 'u') {
      const std::optional<char32_t> unit = rtl::ParseUnicodeEscapeDigits(Raw, j + 2);
      if (!unit) throw Exception("Invalid code at position " + std::to_string(j + 1));
      units.Unit(*unit);
      i = j + 6;
      continue;
    }
    units.Flush();
    switch (kind) {
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case '"': out += '"'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default:
        throw Exception("Invalid code at position " + std::to_string(j + 1));
    }
    i = j + 2;
  }
  units.Flush();
  return FinishText(std::move(out), highBytes);
}

XJSONReader::EInvalidStateException::EInvalidStateException(XJSONState AState)
    : Exception("XJSONReader.EInvalidStateException",
                "Invalid Json parser state. Expected state: " +
                    std::to_string(static_cast<int>(AState)) + " "),
      FState(AState) {}

XJSONReader::XJSONReader(std::istream& AStream)
    : FReader(std::make_unique<XJSONStreamReader>(AStream)),
      FText(FReader->Data()),
      FSize(FReader->Size()) {
  PushScope(jscEmptyDocument);
}

XJSONReader::XJSONReader(std::string_view AText)
    : FReader(std::make_unique<XJSONStreamReader>(AText)),
      FText(FReader->Data()),
      FSize(FReader->Size()) {
  PushScope(jscEmptyDocument);
}

XJSONReader::XJSONReader(std::string_view AText, XJSONInPlace)
    : FText(AText.data()), FSize(AText.size()) {
  PushScope(jscEmptyDocument);
}

XJSONReader::~XJSONReader() = default;

std::size_t XJSONReader::Position() const { return FPos; }

inline void XJSONReader::SkipChar() { FPos += FPos < FSize ? 1 : 0; }

inline char XJSONReader::NextChar() {
  if (FPos >= FSize) throw XJSONStreamReader::EEndOfInputReached();
  return FText[FPos++];
}

void XJSONReader::Raise(XJSONState Expected) const { throw EInvalidStateException(Expected); }

void XJSONReader::PushScope(XJSONScope Scope) {
  if (FStackSize >= kMaxScopes) throw ETooManyDepthLevels();
  FStack[static_cast<std::size_t>(FStackSize++)] = Scope;
}

void XJSONReader::PopScope() {
  if (FStackSize > 1) --FStackSize;  // the document entry is never popped
}

inline char XJSONReader::NextNonWhitespace() {
  FPos = SkipBlanks(FText, FPos, FSize);
  return FPos < FSize ? FText[FPos] : '\0';  // zero at the end, which no test below takes
}

bool XJSONReader::SkipWhitespaceUntilEnd() {
  NextNonWhitespace();
  return AtEnd();
}

inline XJSONState XJSONReader::PeekPlainNumber() {
  const std::size_t p = FPos;
  const char* s = FText + p;
  const TNumberValue number = ParsePlainNumber(s, FSize - p);
  const std::size_t i = number.Length;
  // A number must end in a delimiter; at the end of input the exact way raises the fault.
  if (i == 0 || p + i >= FSize || !IsDelimiter(s[i]) || i > 254) return jstNone;
  if (number.Integral) {
    if (!PlainInt64(number, FPeekedInt64)) return jstNone;  // the exact way decides
    FPos = p + i;
    return jstInt64;
  }
  FPos = p + i;
  FPeekedNumberAt = p;
  FPeekedNumberLen = i;
  FPeekedExact = ExactDouble(number, FPeekedDouble);
  return jstNumber;
}

[[gnu::always_inline]] inline XJSONState XJSONReader::PeekValue(bool WasEmptyArray) {
  const char c = NextNonWhitespace();  // zero at the end, which starts nothing below
  // A number's first character starts no keyword, nor a keyword's a number. A plain number
  // is taken at once; any other goes the exact way, which raises the exact fault.
  if (c == '-' || IsDigit(c)) {
    if (FStackSize == 1) throw EObjectOrArrayExpected();
    const XJSONState plain = PeekPlainNumber();
    if (plain != jstNone) return plain;
    return PeekNumber();
  }
  switch (c) {
    case '"':
      if (FStackSize == 1) throw EObjectOrArrayExpected();
      ++FPos;
      return jstDoubleQuoted;
    case '[':
      ++FPos;
      return jstBeginArray;
    case '{':
      ++FPos;
      return jstBeginObject;
    case ']':
      if (!WasEmptyArray) throw EExpectedValue();
      ++FPos;
      return jstEndArray;
    default:
      break;
  }
  if (FStackSize == 1) throw EObjectOrArrayExpected();
  if (!AtEnd()) {
    if (const XJSONState keyword = PeekKeyword(); keyword != jstNone) return keyword;
  }
  throw EExpectedValue();
}

// NextNonWhitespace gives zero at the end, which none of the characters looked for here
// is: a match is always a byte of the text, consumed by stepping past it.
[[gnu::always_inline]] inline XJSONState XJSONReader::PeekToken() {
  bool wasEmptyArray = false;
  switch (Top()) {
    case jscEmptyArray:
      Top() = jscNonEmptyArray;
      wasEmptyArray = true;
      break;
    case jscNonEmptyArray: {
      const char c = NextNonWhitespace();
      if (c == ']') {
        ++FPos;
        return jstEndArray;
      }
      if (c != ',') throw EUnterminatedArray();
      ++FPos;
      break;
    }
    case jscEmptyObject: {
      Top() = jscDanglingName;
      const char c = NextNonWhitespace();
      if (c == '"') {
        ++FPos;
        return jstDoubleQuotedName;
      }
      if (c == '}') {
        ++FPos;
        return jstEndObject;
      }
      throw ENameExpected();
    }
    case jscNonEmptyObject: {
      Top() = jscDanglingName;
      char c = NextNonWhitespace();
      if (c == '}') {
        ++FPos;
        return jstEndObject;
      }
      if (c != ',') throw EUnterminatedObject();
      ++FPos;
      c = NextNonWhitespace();
      if (c != '"') throw ENameExpected();
      ++FPos;
      return jstDoubleQuotedName;
    }
    case jscDanglingName: {
      Top() = jscNonEmptyObject;
      const char c = NextNonWhitespace();
      if (c != ':') throw EColonExpected();
      ++FPos;
      break;
    }
    case jscEmptyDocument:
      Top() = jscNonEmptyDocument;
      break;
    case jscNonEmptyDocument:
      if (SkipWhitespaceUntilEnd()) return jstEOF;
      throw EMultipleRootNotAllowed();
  }
  return PeekValue(wasEmptyArray);
}

XJSONState XJSONReader::DoPeek() { return PeekToken(); }

inline std::string_view XJSONReader::ReadQuoted() {
  const std::size_t n = FSize;
  const std::size_t start = FPos;
  const TQuotedScan scan = ScanQuoted(FText, start, n);
  FQuotedPlain = !scan.escapes && !scan.highBytes;
  // The end of input ends the text without error.
  FPos = scan.end < n ? scan.end + 1 : n;
  return {FText + start, scan.end - start};
}

inline std::string XJSONReader::QuotedText(std::string_view Raw) const {
  if (FQuotedPlain) return std::string(Raw);  // what resolving would give, without the look
  return ResolveJSONEscapes(Raw);
}

XJSONState XJSONReader::PeekKeyword() {
  // Lower-case keywords followed by a delimiter or the end are taken whole; every other
  // text goes the character-by-character way below, which raises the exact fault.
  const std::size_t p = FPos;
  const char* s = FText + p;  // at least one byte of text
  const std::size_t left = FSize - p;
  std::size_t len = 0;
  XJSONState found = jstNone;
  if (left >= 4 && std::memcmp(s, "true", 4) == 0) {
    len = 4;
    found = jstTrue;
  } else if (left >= 4 && std::memcmp(s, "null", 4) == 0) {
    len = 4;
    found = jstNull;
  } else if (left >= 5 && std::memcmp(s, "false", 5) == 0) {
    len = 5;
    found = jstFalse;
  }
  if (found != jstNone && (p + len == FSize || IsDelimiter(s[len]))) {
    FPos = p + len;
    return found;
  }
  std::string_view rest;
  XJSONState result;
  switch (FText[FPos]) {
    case 't': case 'T': rest = "rue"; result = jstTrue; break;
    case 'f': case 'F': rest = "alse"; result = jstFalse; break;
    case 'n': case 'N': rest = "ull"; result = jstNull; break;
    default: return jstNone;
  }
  SkipChar();
  for (char want : rest) {
    char c = NextChar();
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != want) throw EExpectedValue();
  }
  if (!AtEnd() && !IsDelimiter(FText[FPos])) throw EExpectedValue();
  return result;
}

XJSONState XJSONReader::PeekNumber() {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLimit = kMin / 10;  // -922337203685477580
  XJSONNumberState st = jnstNone;
  std::int64_t acc = 0;  // the integer part, held negative so the lowest value fits
  bool negative = false;
  bool fits = true;
  std::size_t len = 0;
  bool ended = false;
  while (len < 255) {
    const char c = NextChar();
    if (IsDelimiter(c)) {
      --FPos;  // the delimiter is the next token's
      ended = true;
      break;
    }
    ++len;
    if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      switch (st) {
        case jnstNone:
        case jnstSign:
          st = jnstDigit;
          acc = -digit;
          break;
        case jnstDigit:
          if (acc == 0) throw EExpectedValue();  // a leading zero
          if (fits) {
            if (acc > kLimit || (acc == kLimit && digit <= 8))
              acc = acc * 10 - digit;
            else
              fits = false;
          }
          break;
        case jnstDecimal:
          st = jnstFraction;
          break;
        case jnstExpE:
        case jnstExpSign:
          st = jnstExpDigit;
          break;
        case jnstFraction:
        case jnstExpDigit:
          break;
      }
    } else if (c == '-' && st == jnstNone) {
      st = jnstSign;
      negative = true;
    } else if ((c == '-' || c == '+') && st == jnstExpE) {
      st = jnstExpSign;
    } else if (c == '.' && st == jnstDigit) {
      st = jnstDecimal;
    } else if ((c == 'e' || c == 'E') && (st == jnstDigit || st == jnstFraction)) {
      st = jnstExpE;
    } else {
      throw EExpectedValue();
    }
  }
  if (!ended) throw EExpectedValue();  // more than 254 characters
  if (st == jnstDigit && fits && (acc != kMin || negative)) {
    FPeekedInt64 = negative ? acc : -acc;
    return jstInt64;
  }
  if (st == jnstDigit || st == jnstFraction || st == jnstExpDigit) {
    FPeekedExact = false;
    FPeekedNumberAt = FPos - len;
    FPeekedNumberLen = len;
    return jstNumber;
  }
  throw EExpectedValue();
}

XJSONState XJSONReader::PeekedState() {
  NextPeek();
  return FPeeked;
}

namespace {
// What Peek reports for each token state.
constexpr std::array<XJSONToken, jstEOF + 1> kTokenOfState = {
    jstoEOF,      // jstNone
    jstoBeginObject, jstoEndObject, jstoBeginArray, jstoEndArray,
    jstoBoolean,  // jstTrue
    jstoBoolean,  // jstFalse
    jstoNull,
    jstoText,     // jstDoubleQuoted
    jstoText,     // jstBuffered
    jstoName,     // jstDoubleQuotedName
    jstoNumber,   // jstInt64
    jstoNumber,   // jstNumber
    jstoEOF,
};
}  // namespace

XJSONToken XJSONReader::Peek() {
  if (FPeeked == jstNone) FPeeked = PeekToken();  // Peek is where most tokens are first seen
  return kTokenOfState[FPeeked];
}

bool XJSONReader::HasNext() {
  NextPeek();
  return FPeeked != jstEndObject && FPeeked != jstEndArray;
}

bool XJSONReader::IsNull() { return Peek() == jstoNull; }

bool XJSONReader::Eof() { return Peek() == jstoEOF; }

void XJSONReader::ReadBeginObject() {
  NextPeek();
  if (FPeeked != jstBeginObject) Raise(jstBeginObject);
  PushScope(jscEmptyObject);
  FPeeked = jstNone;
  TDottedPath(fFullName).Enter(fDeferredName, fObjName);
}

void XJSONReader::ReadEndObject() {
  NextPeek();
  if (FPeeked != jstEndObject) Raise(jstEndObject);
  PopScope();
  FPeeked = jstNone;
  TDottedPath(fFullName).Leave();
  fDeferredName.clear();
}

void XJSONReader::ReadBeginArray() {
  NextPeek();
  if (FPeeked != jstBeginArray) Raise(jstBeginArray);
  PushScope(jscEmptyArray);
  FPeeked = jstNone;
}

void XJSONReader::ReadEndArray() {
  NextPeek();
  if (FPeeked != jstEndArray) Raise(jstEndArray);
  PopScope();
  FPeeked = jstNone;
}

std::string XJSONReader::ReadName() {
  NextPeek();
  if (FPeeked != jstDoubleQuotedName) Raise(jstDoubleQuotedName);
  // The name is consumed even when its escapes are bad, so the reader stays in step.
  FPeeked = jstNone;
  std::string name = QuotedText(ReadQuoted());
  fDeferredName = name;
  return name;
}

std::string XJSONReader::PeekName() {
  NextPeek();
  if (FPeeked != jstDoubleQuotedName) Raise(jstDoubleQuotedName);
  const std::size_t at = FPos;
  std::string name;
  try {
    name = QuotedText(ReadQuoted());
  } catch (...) {  // the position goes back, the error on unchanged
    FPos = at;
    throw;
  }
  FPos = at;
  return name;
}

std::string XJSONReader::ReadString() {
  NextPeek();
  std::string result;
  switch (FPeeked) {
    case jstDoubleQuoted: {
      const std::string_view raw = ReadQuoted();
      try {
        result = QuotedText(raw);
      } catch (...) {
        // Bad escapes leave the text buffered, as a failed number conversion does, so
        // SkipValue steps over this value and not into the next one.
        FPeekedString.assign(raw);
        FPeeked = jstBuffered;
        throw;
      }
      break;
    }
    case jstBuffered:
      result = ResolveJSONEscapes(FPeekedString);
      break;
    case jstInt64: {
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, FPeekedInt64);
      result.assign(buf, res.ptr);
      break;
    }
    case jstNumber:
      result.assign(PeekedNumberText());
      break;
    default:
      Raise(jstDoubleQuoted);
  }
  FPeeked = jstNone;
  return result;
}

bool XJSONReader::ReadBoolean() {
  NextPeek();
  if (FPeeked != jstTrue && FPeeked != jstFalse) Raise(jstTrue);
  const bool v = FPeeked == jstTrue;
  FPeeked = jstNone;
  return v;
}

void XJSONReader::ReadNull() {
  NextPeek();
  if (FPeeked != jstNull) Raise(jstNull);
  FPeeked = jstNone;
}

double XJSONReader::ReadDouble() {
  NextPeek();
  double v = 0;
  switch (FPeeked) {
    case jstInt64:
      v = static_cast<double>(FPeekedInt64);
      break;
    case jstNumber: {
      // The peeked text is a checked JSON number: with "." as the separator it converts
      // directly, as the general conversion would; out-of-range values take that way.
      const std::string_view text = PeekedNumberText();
      if (DecimalSeparator == '.') {
        if (FPeekedExact) {
          v = FPeekedDouble;
          break;
        }
        const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec == std::errc() && res.ptr == text.data() + text.size()) break;
      }
      if (TryTextToDouble(text, std::string_view(&DecimalSeparator, 1), v)) break;
      FPeekedString.assign(PeekedNumberText());
      FPeeked = jstBuffered;
      v = TextToDouble(FPeekedString, DecimalSeparator);  // the conversion error goes to the caller
      break;
    }
    case jstDoubleQuoted:
      FPeekedString.assign(ReadQuoted());
      FPeeked = jstBuffered;
      v = TextToDouble(FPeekedString, DecimalSeparator);
      break;
    case jstBuffered:
      v = TextToDouble(FPeekedString, DecimalSeparator);
      break;
    default:
      Raise(jstNumber);
  }
  FPeeked = jstNone;
  return v;
}

std::int64_t XJSONReader::ReadIntegral(std::int64_t Lo, std::int64_t Hi) {
  NextPeek();
  std::int64_t v = 0;
  const auto inRange = [&](std::int64_t x) { return x >= Lo && x <= Hi; };
  switch (FPeeked) {
    case jstInt64:
      if (!inRange(FPeekedInt64)) Raise(jstInt64);
      FPeeked = jstNone;
      return FPeekedInt64;
    case jstNumber:
      FPeekedString.assign(PeekedNumberText());
      FPeeked = jstBuffered;
      break;
    case jstDoubleQuoted:
      FPeekedString.assign(ReadQuoted());
      FPeeked = jstBuffered;
      break;
    case jstBuffered:
      break;
    default:
      Raise(jstInt64);
  }
  // The text as a decimal integer first, then as a double that must be integral: 1.0 and
  // 1E3 read as 1 and 1000, 1.5 does not.
  if (TryTextToInt64(FPeekedString, v)) {
    if (!inRange(v)) Raise(jstInt64);
  } else {
    const double d = TextToDouble(FPeekedString, DecimalSeparator);  // the conversion error goes to the caller
    const double r = std::round(d);
    // (double)Hi + 1 is exact for 32 bits and rounds to 2^63 for 64 bits: both exclusive.
    if (!(d == r && r >= static_cast<double>(Lo) && r < static_cast<double>(Hi) + 1.0))
      Raise(jstInt64);
    v = static_cast<std::int64_t>(r);
  }
  FPeeked = jstNone;
  return v;
}

std::int64_t XJSONReader::ReadInt64() {
  NextPeek();
  if (FPeeked == jstInt64) {  // the usual case, without the range checks
    FPeeked = jstNone;
    return FPeekedInt64;
  }
  return ReadIntegral(std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

std::int32_t XJSONReader::ReadInteger() {
  return static_cast<std::int32_t>(ReadIntegral(std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

// One label per place in the grammar, so that each decision has its own branch; the top
// scope lives in resumeScope and reaches the stack only when a container opens or the
// token-by-token way takes over.
int XJSONReader::SkipByBlocks(int Depth) {
  TTokenBlocks blocks(FText, FPos, FSize);
  const char* const d = FText;
  const std::size_t n = FSize;
  // Where the token-by-token way would take its next step, and the top scope it would find.
  std::size_t resumeAt = FPos;
  XJSONScope resumeScope = Top();
  XJSONScope after = jscNonEmptyArray;  // the top scope once the value at hand is done
  std::size_t at = 0;
  char c = 0;
#define KORVANE_NEXT_TOKEN()     \
  do {                           \
    at = blocks.Next();          \
    if (at >= n) goto stop;      \
    c = d[at];                   \
  } while (false)
  switch (resumeScope) {
    case jscEmptyArray: goto arrayFirst;
    case jscNonEmptyArray: goto arrayNext;
    case jscEmptyObject: goto objectFirst;
    case jscNonEmptyObject: goto objectNext;
    case jscDanglingName: goto objectColon;
    default: goto stop;
  }
arrayFirst:
  KORVANE_NEXT_TOKEN();
  if (c == ']') goto close;
  after = jscNonEmptyArray;
  goto value;
arrayNext:
  KORVANE_NEXT_TOKEN();
  if (c == ']') goto close;
  if (c != ',') goto stop;
  KORVANE_NEXT_TOKEN();
  after = jscNonEmptyArray;
  goto value;
objectFirst:
  KORVANE_NEXT_TOKEN();
  if (c == '}') goto close;
  goto name;
objectNext:
  KORVANE_NEXT_TOKEN();
  if (c == '}') goto close;
  if (c != ',') goto stop;
  KORVANE_NEXT_TOKEN();
name:
  if (c != '"') goto stop;
  KORVANE_NEXT_TOKEN();  // the closing quote
  resumeAt = at + 1;
  resumeScope = jscDanglingName;
objectColon:
  KORVANE_NEXT_TOKEN();
  if (c != ':') goto stop;
  KORVANE_NEXT_TOKEN();
  after = jscNonEmptyObject;
value:
  if (c == '"') {
    KORVANE_NEXT_TOKEN();  // the closing quote
    resumeAt = at + 1;
  } else if (c == '{' || c == '[') {
    if (FStackSize >= kMaxScopes) goto stop;  // the token-by-token way raises the fault
    Top() = after;
    resumeScope = c == '{' ? jscEmptyObject : jscEmptyArray;
    PushScope(resumeScope);
    ++Depth;
    resumeAt = at + 1;
    if (c == '{') goto objectFirst;
    goto arrayFirst;
  } else {
    const std::size_t length = PlainScalarLength(d, at, n);
    if (length == 0) goto stop;
    resumeAt = at + length;
  }
  resumeScope = after;
  if (after == jscNonEmptyArray) goto arrayNext;
  goto objectNext;
close:  // a closing bracket of the kind the top scope wants
  PopScope();
  if (--Depth == 0) {
    FPos = at + 1;
    return 0;
  }
  resumeAt = at + 1;
  resumeScope = Top();  // the enclosing container, which has had a value
  if (resumeScope == jscNonEmptyArray) goto arrayNext;
  goto objectNext;
#undef KORVANE_NEXT_TOKEN
stop:
  Top() = resumeScope;
  FPos = resumeAt;
  FExactUntil = blocks.ScannedTo();
  return Depth;
}

void XJSONReader::SkipValue() {
  int depth = 0;
  FExactUntil = 0;
  do {
    if (depth > 0 && FPeeked == jstNone && FPos >= FExactUntil) {
      depth = SkipByBlocks(depth);
      if (depth == 0) break;
    }
    NextPeek();
    switch (FPeeked) {
      case jstBeginObject:
        PushScope(jscEmptyObject);
        ++depth;
        break;
      case jstBeginArray:
        PushScope(jscEmptyArray);
        ++depth;
        break;
      case jstEndObject:
      case jstEndArray:
        PopScope();
        --depth;
        break;
      case jstDoubleQuoted:
      case jstDoubleQuotedName:
        SkipQuoted();
        break;
      default:
        break;
    }
    FPeeked = jstNone;
  } while (depth > 0);
}

std::string XJSONReader::ChopName(std::string_view s) {
  try {
    const std::size_t keep = TDottedPath::ParentLength(s);
    if (keep == std::string_view::npos) return "root";
    return std::string(s.substr(0, keep));
  } catch (const std::exception& e) {
    rtl::ReportError("XJSONReader.ChopName", e.what());
    return "";
  }
}

}  // namespace xjson
