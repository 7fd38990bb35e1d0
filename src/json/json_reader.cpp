#include "korvane/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "json_convert.h"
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
constexpr std::array<bool, 256> kWhitespace = MakeTable("\t\n\f\r ");
// The characters that may end a keyword or a number; every other one is part of a literal.
constexpr std::array<bool, 256> kDelimiter = MakeTable("/\\;#{}[]:,' \r\n\f\t");

bool IsWhitespace(char c) { return kWhitespace[static_cast<unsigned char>(c)]; }
bool IsDelimiter(char c) { return kDelimiter[static_cast<unsigned char>(c)]; }

bool HasHighByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Raw bytes are kept as they are unless they are not valid UTF-8.
std::string FinishText(std::string&& text, bool highBytes) {
  if (highBytes && !rtl::IsValidUtf8(text)) return rtl::SanitizeUtf8(text);
  return std::move(text);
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
    : FReader(std::make_unique<XJSONStreamReader>(AStream)) {
  PushScope(jscEmptyDocument);
}

XJSONReader::XJSONReader(std::string_view AText)
    : FReader(std::make_unique<XJSONStreamReader>(AText)) {
  PushScope(jscEmptyDocument);
}

XJSONReader::~XJSONReader() = default;

std::size_t XJSONReader::Position() const { return FReader->Position(); }

inline void XJSONReader::SkipChar() { FReader->MoveNext(1); }

void XJSONReader::Raise(XJSONState Expected) const { throw EInvalidStateException(Expected); }

void XJSONReader::PushScope(XJSONScope Scope) {
  if (FStackSize >= kMaxScopes) throw ETooManyDepthLevels();
  FStack[static_cast<std::size_t>(FStackSize++)] = Scope;
}

void XJSONReader::PopScope() {
  if (FStackSize > 1) --FStackSize;  // the document entry is never popped
}

char XJSONReader::NextNonWhitespace() {
  const char* d = FReader->Data();
  const std::size_t n = FReader->Size();
  std::size_t p = FReader->Position();
  while (p < n && IsWhitespace(d[p])) ++p;
  FReader->SetPosition(p);
  return p < n ? d[p] : '\0';
}

bool XJSONReader::SkipWhitespaceUntilEnd() {
  NextNonWhitespace();
  return FReader->Eof();
}

XJSONState XJSONReader::DoPeek() {
  bool wasEmptyArray = false;
  switch (Top()) {
    case jscEmptyArray:
      Top() = jscNonEmptyArray;
      wasEmptyArray = true;
      break;
    case jscNonEmptyArray: {
      const char c = NextNonWhitespace();
      if (c == ']') {
        SkipChar();
        return jstEndArray;
      }
      if (c != ',' || FReader->Eof()) throw EUnterminatedArray();
      SkipChar();
      break;
    }
    case jscEmptyObject: {
      Top() = jscDanglingName;
      const char c = NextNonWhitespace();
      if (!FReader->Eof() && c == '"') {
        SkipChar();
        return jstDoubleQuotedName;
      }
      if (!FReader->Eof() && c == '}') {
        SkipChar();
        return jstEndObject;
      }
      throw ENameExpected();
    }
    case jscNonEmptyObject: {
      Top() = jscDanglingName;
      char c = NextNonWhitespace();
      if (!FReader->Eof() && c == '}') {
        SkipChar();
        return jstEndObject;
      }
      if (FReader->Eof() || c != ',') throw EUnterminatedObject();
      SkipChar();
      c = NextNonWhitespace();
      if (FReader->Eof() || c != '"') throw ENameExpected();
      SkipChar();
      return jstDoubleQuotedName;
    }
    case jscDanglingName: {
      Top() = jscNonEmptyObject;
      const char c = NextNonWhitespace();
      if (FReader->Eof() || c != ':') throw EColonExpected();
      SkipChar();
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

XJSONState XJSONReader::PeekValue(bool WasEmptyArray) {
  const char c = NextNonWhitespace();
  const bool atEnd = FReader->Eof();
  if (!atEnd) {
    switch (c) {
      case '"':
        if (FStackSize == 1) throw EObjectOrArrayExpected();
        SkipChar();
        return jstDoubleQuoted;
      case '[':
        SkipChar();
        return jstBeginArray;
      case '{':
        SkipChar();
        return jstBeginObject;
      case ']':
        if (!WasEmptyArray) throw EExpectedValue();
        SkipChar();
        return jstEndArray;
      default:
        break;
    }
  }
  if (FStackSize == 1) throw EObjectOrArrayExpected();
  if (!atEnd) {
    XJSONState r = PeekKeyword();
    if (r != jstNone) return r;
    r = PeekNumber();
    if (r != jstNone) return r;
  }
  throw EExpectedValue();
}

XJSONState XJSONReader::PeekKeyword() {
  std::string_view rest;
  XJSONState result;
  switch (FReader->PeekChar()) {
    case 't': case 'T': rest = "rue"; result = jstTrue; break;
    case 'f': case 'F': rest = "alse"; result = jstFalse; break;
    case 'n': case 'N': rest = "ull"; result = jstNull; break;
    default: return jstNone;
  }
  SkipChar();
  for (char want : rest) {
    char c = FReader->NextChar();
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != want) throw EExpectedValue();
  }
  if (!FReader->Eof() && !IsDelimiter(FReader->PeekChar())) throw EExpectedValue();
  return result;
}

XJSONState XJSONReader::PeekNumber() {
  const char first = FReader->PeekChar();
  if (first != '-' && (first < '0' || first > '9')) return jstNone;

  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLimit = kMin / 10;  // -922337203685477580
  XJSONNumberState st = jnstNone;
  std::int64_t acc = 0;  // the integer part, held negative so the lowest value fits
  bool negative = false;
  bool fits = true;
  std::size_t len = 0;
  bool ended = false;
  while (len < 255) {
    const char c = FReader->NextChar();
    if (IsDelimiter(c)) {
      FReader->Backup(c);
      ended = true;
      break;
    }
    FPeekedNumber[len++] = c;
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
    FPeekedNumberLen = len;
    FPeekedNumber[len] = '\0';
    return jstNumber;
  }
  throw EExpectedValue();
}

std::string_view XJSONReader::ReadQuoted() {
  const char* d = FReader->Data();
  const std::size_t n = FReader->Size();
  const std::size_t start = FReader->Position();
  const auto find = [d](char c, std::size_t from, std::size_t to) {
    const void* hit = from < to ? std::memchr(d + from, c, to - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) : to;
  };
  // Each byte is looked at once: backslashes are searched only up to the quote found last,
  // and a quote is searched for again only when an escape took the one found.
  std::size_t p = start;
  std::size_t quote = find('"', p, n);
  for (;;) {
    const std::size_t b = find('\\', p, quote);
    if (b == quote) {
      p = quote;
      break;
    }
    // A backslash and the character after it are always taken together.
    p = b + 2;
    if (p >= n) {
      p = n;
      break;
    }
    if (p > quote) quote = find('"', p, n);
  }
  // The end of input ends the text without error.
  FReader->SetPosition(p < n ? p + 1 : n);
  return {d + start, p - start};
}

XJSONState XJSONReader::PeekedState() {
  NextPeek();
  return FPeeked;
}

XJSONToken XJSONReader::Peek() {
  NextPeek();
  switch (FPeeked) {
    case jstBeginObject: return jstoBeginObject;
    case jstEndObject: return jstoEndObject;
    case jstBeginArray: return jstoBeginArray;
    case jstEndArray: return jstoEndArray;
    case jstTrue:
    case jstFalse: return jstoBoolean;
    case jstNull: return jstoNull;
    case jstDoubleQuoted:
    case jstBuffered: return jstoText;
    case jstDoubleQuotedName: return jstoName;
    case jstInt64:
    case jstNumber: return jstoNumber;
    case jstNone:
    case jstEOF: break;
  }
  return jstoEOF;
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
  std::string name = ResolveJSONEscapes(ReadQuoted());
  fDeferredName = name;
  return name;
}

std::string XJSONReader::PeekName() {
  NextPeek();
  if (FPeeked != jstDoubleQuotedName) Raise(jstDoubleQuotedName);
  const std::size_t at = FReader->Position();
  std::string name;
  try {
    name = ResolveJSONEscapes(ReadQuoted());
  } catch (...) {
    FReader->SetPosition(at);
    throw;
  }
  FReader->SetPosition(at);
  return name;
}

std::string XJSONReader::ReadString() {
  NextPeek();
  std::string result;
  switch (FPeeked) {
    case jstDoubleQuoted: {
      const std::string_view raw = ReadQuoted();
      try {
        result = ResolveJSONEscapes(raw);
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
      if (TryTextToDouble(PeekedNumberText(), std::string_view(&DecimalSeparator, 1), v)) break;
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
  return ReadIntegral(std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

std::int32_t XJSONReader::ReadInteger() {
  return static_cast<std::int32_t>(ReadIntegral(std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max()));
}

void XJSONReader::SkipValue() {
  int depth = 0;
  do {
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
